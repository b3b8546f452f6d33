#include "UiTestSetup.h"

#include <QtQuickTest>

QUICK_TEST_MAIN_WITH_SETUP(panel, UiTestSetup)
