// How a failed file step reads in the core's messages: the key file's two
// texts and the settings file's reason, byte for byte for every step, so a
// step that says another's words or loses its errno shows here.

#include "core/CoreTexts.h"

#include <QTest>

#include <cerrno>

// Lets QMetaType hold the enum, which is how addColumn and QFETCH store a Step. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(FileStepError::Step)

using Step = FileStepError::Step;

namespace {
// The description is expected to carry this whole path, the localized text just the file name.
const QString kPath = QStringLiteral("/home/u/.ssh/authorized_keys");
// Handed to keyFileError() as its limit; the tooLarge row expects to read it back as "over 64
// MiB".
constexpr qint64 kLimitMiB = 64;
} // namespace

class TestFileStepTexts : public QObject {
    Q_OBJECT
private slots:
    void keyFileError_data();
    void keyFileError();
    void settingsProblem_data();
    void settingsProblem();
};

void TestFileStepTexts::keyFileError_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("localized");
    // For steps whose errno is the reason. "Could not open" gives "Could not open
    // /home/u/.ssh/authorized_keys: No space left on device (errno 28)" and "Could not open
    // authorized_keys: No space left on device". ENOSPC is 28 on Linux, which the text has written
    // out.
    const auto failed = [](const char* name, Step step, const char* words) {
        const QString what = QString::fromLatin1(words);
        QTest::newRow(name) << step << ENOSPC
                            << what + u' ' + kPath +
                                   QStringLiteral(": No space left on device (errno 28)")
                            << what + QStringLiteral(" authorized_keys: No space left on device");
    };
    failed("inspect", Step::inspect, "Could not inspect");
    failed("create", Step::create, "Could not create");
    failed("setPermissions", Step::setPermissions, "Could not set permissions of");
    failed("open", Step::open, "Could not open");
    failed("read", Step::read, "Could not read");
    failed("append", Step::append, "Could not write to");
    failed("close", Step::close, "Could not close");
    failed("setMode", Step::setMode, "Could not set the mode of");
    failed("setOwner", Step::setOwner, "Could not set the owner of");
    failed("write", Step::write, "Could not write");
    failed("rename", Step::rename, "Could not rename");
    // For steps that are a reason in themselves: the path comes first, then the words. An errno
    // may be passed, as ENXIO and EFBIG are below, but it must not appear in either text.
    const auto found = [](const char* name, Step step, int error, const char* words) {
        const QString what = QString::fromUtf8(words);
        QTest::newRow(name) << step << error << kPath + QStringLiteral(": ") + what
                            << QStringLiteral("authorized_keys: ") + what;
    };
    // The errno an open of a FIFO gives says nothing more than this.
    found("notRegular", Step::notRegular, ENXIO, "not a regular file");
    // Error 0: following the link failed by finding nothing, so there is no errno worth telling.
    found("danglingLink", Step::danglingLink, 0, "a symbolic link that leads nowhere");
    found("tooLarge", Step::tooLarge, EFBIG,
          "too large to read (over 64 MiB); nothing was changed");
    found("keptChanging", Step::keptChanging, 0, "kept changing while it was edited; try again");
}

void TestFileStepTexts::keyFileError() {
    QFETCH(Step, step);
    QFETCH(int, error);
    QFETCH(QString, description);
    QFETCH(QString, localized);
    // The error is built in the order step, path, errno, and one call gives both texts.
    const KeyFileError text = CoreTexts::keyFileError({step, kPath, error}, kLimitMiB);
    QCOMPARE(text.description, description);
    QCOMPARE(text.localizedDescription, localized);
}

void TestFileStepTexts::settingsProblem_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("problem");
    // These four rows pass error 0 and expect fixed words that depend on the step alone.
    QTest::newRow("FIFO or folder")
        << Step::notRegular << 0 << QStringLiteral("it is not a regular file");
    QTest::newRow("symbolic link")
        << Step::symbolicLink << 0 << QStringLiteral("it is a symbolic link");
    QTest::newRow("not INI") << Step::undecodable << 0
                             << QStringLiteral("it could not be read as a settings file");
    QTest::newRow("save failed") << Step::write << 0 << QStringLiteral("it could not be written");
    // With an errno at hand, the system's own words for it are the whole reason.
    QTest::newRow("open failed") << Step::open << EACCES << QStringLiteral("Permission denied");
}

void TestFileStepTexts::settingsProblem() {
    QFETCH(Step, step);
    QFETCH(int, error);
    QFETCH(QString, problem);
    // The path is passed in but is not part of the expected text, which is a clause for a longer
    // sentence to take in.
    QCOMPARE(CoreTexts::settingsProblem({step, QStringLiteral("/c/TarvikMac.ini"), error}),
             problem);
}

QTEST_GUILESS_MAIN(TestFileStepTexts)
#include "tst_filesteptexts.moc"
