#include "app/cli/BigDigits.h"

namespace {
// Five by five pixels per digit; each pixel becomes two terminal columns
// because a terminal cell is about twice as tall as it is wide.
constexpr const char* kFont[10][kBigDigitRows] = {
    {" ### ", "#   #", "#   #", "#   #", " ### "}, // 0
    {"  #  ", " ##  ", "  #  ", "  #  ", " ### "}, // 1
    {" ### ", "#   #", "  ## ", " #   ", "#####"}, // 2
    {"#### ", "    #", " ### ", "    #", "#### "}, // 3
    {"#   #", "#   #", "#####", "    #", "    #"}, // 4
    {"#####", "#    ", "#### ", "    #", "#### "}, // 5
    {" ### ", "#    ", "#### ", "#   #", " ### "}, // 6
    {"#####", "    #", "   # ", "  #  ", "  #  "}, // 7
    {" ### ", "#   #", " ### ", "#   #", " ### "}, // 8
    {" ### ", "#   #", " ####", "    #", " ### "}, // 9
};
} // namespace

QStringList renderBigDigits(const QString& code, QChar glyph) {
    QStringList rows(kBigDigitRows);
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar character = code.at(i);
        const bool isDigit = character >= u'0' && character <= u'9';
        for (int row = 0; row < kBigDigitRows; ++row) {
            if (i > 0)
                rows[row] += QString(kBigDigitGap, u' ');
            if (!isDigit) {
                rows[row] += QString(kBigDigitWidth, u' ');
                continue;
            }
            for (const char* pixel = kFont[character.unicode() - u'0'][row]; *pixel; ++pixel) {
                const QChar cell = *pixel == '#' ? glyph : QChar(u' ');
                rows[row] += cell;
                rows[row] += cell;
            }
        }
    }
    return rows;
}
