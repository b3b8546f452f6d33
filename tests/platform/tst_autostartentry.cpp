#include "platform/AutostartEntry.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// The Exec value as a desktop reads it back: the key file's escapes, then
// the quoting of the command line.
QStringList execArguments(const QString& value) {
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size() && value[i + 1] == u'\\')
            ++i;
        unescaped += value[i];
    }
    unescaped.replace(QStringLiteral("%%"), QStringLiteral("%"));
    QStringList words;
    QString word;
    bool quoted = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted && c == u'\\' && i + 1 < unescaped.size()) {
            word += unescaped[++i];
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (c == u' ' && !quoted) {
            if (!word.isEmpty())
                words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

bool done(const AutostartEntry::Outcome& outcome) {
    return outcome.kind == AutostartEntry::Outcome::Kind::done;
}

// The value of `key` in the entry at `path`.
QString entryValue(const QString& path, const QString& key) {
    const QStringList lines = QString::fromUtf8(readAll(path)).split(u'\n');
    for (const QString& line : lines) {
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return {};
}

QString execLine(const QString& path) {
    return entryValue(path, u"Exec"_s);
}

const DesktopEntry kEntry{u"example-app.desktop"_s, u"Example App"_s, u"Does what it should"_s,
                          u"example-app"_s};

} // namespace

class TestAutostartEntry : public QObject {
    Q_OBJECT
private slots:
    void init();
    void execQuoting_data();
    void execQuoting();
    void entryForAnyPath_data();
    void entryForAnyPath();
    void entryExistsExactlyWhileEnabled();
    void entryNamesTheGivenProgram();
    void execStartsTheProgram();
    void installedProgramIsNamedAsItsDesktopEntry();
    void removalWithNothingThere_data();
    void removalWithNothingThere();
    void refusedUpdates_data();
    void refusedUpdates();

private:
    // Set once for the whole run: a variable set again per function would be
    // unset by the old value's destructor after the new one was put in place.
    QTemporaryDir m_root;
    ScopedEnv m_config{"XDG_CONFIG_HOME", (m_root.path() + u"/config"_s).toUtf8()};
    ScopedEnv m_data{"XDG_DATA_DIRS", (m_root.path() + u"/data"_s).toUtf8()};
    ScopedEnv m_dataHome{"XDG_DATA_HOME", (m_root.path() + u"/home"_s).toUtf8()};
};

void TestAutostartEntry::init() {
    QFile::remove(AutostartEntry::path(kEntry));
}

void TestAutostartEntry::execQuoting_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << u"/usr/bin/tarvikmac"_s << u"/usr/bin/tarvikmac"_s;
    QTest::newRow("space") << u"/home/a b/tarvikmac"_s << u"\"/home/a b/tarvikmac\""_s;
    QTest::newRow("dollar and quote") << u"/tmp/$x\"y/t"_s << u"\"/tmp/\\\\$x\\\\\"y/t\""_s;
    QTest::newRow("percent") << u"/tmp/100%/t"_s << u"/tmp/100%%/t"_s;
}

void TestAutostartEntry::execQuoting() {
    QFETCH(QString, program);
    QFETCH(QString, value);
    QCOMPARE(AutostartEntry::execValue(program).value_or(QString()), value);
    QCOMPARE(execArguments(value), QStringList{program});
}

void TestAutostartEntry::entryForAnyPath_data() {
    QTest::addColumn<QString>("name"); // the program's file name in a temporary folder
    QTest::addColumn<bool>("written");
    QTest::newRow("plain") << u"tarvikmac"_s << true;
    QTest::newRow("spaces") << u"my apps/tarvik mac"_s << true;
    QTest::newRow("double quote") << u"a\"b/tarvikmac"_s << true;
    QTest::newRow("single quote") << u"Anna's/tarvikmac"_s << true;
    QTest::newRow("backslash") << u"a\\b/c\\"_s << true;
    QTest::newRow("percent") << u"100%/%f %u"_s << true;
    QTest::newRow("dollar and backtick") << u"$HOME/`id`"_s << true;
    QTest::newRow("shell characters") << u"a;b|c&d<e>f(g)h*i?j#k~l"_s << true;
    QTest::newRow("equals and brackets") << u"x=[y]/tarvikmac"_s << true;
    QTest::newRow("unicode") << u"J\u00fcrgen/\u30bf\u30eb\u30d3\u30af"_s << true;
    QTest::newRow("line feed") << u"a\nExec=/bin/sh/tarvikmac"_s << false;
    QTest::newRow("carriage return") << u"a\rb/tarvikmac"_s << false;
    QTest::newRow("tab") << u"a\tb/tarvikmac"_s << false;
    QTest::newRow("escape") << u"a\x1b[2Jb/tarvikmac"_s << false;
}

// Checked as a desktop would read it: the validator accepts the file, and
// its one Exec line gives back the path as one word.
void TestAutostartEntry::entryForAnyPath() {
    QFETCH(QString, name);
    QFETCH(bool, written);
    QTemporaryDir folder;
    const QString program = folder.path() + u'/' + name;
    QVERIFY(QFile::exists(QStringLiteral("/usr/bin/desktop-file-validate")));
    const AutostartEntry::Outcome outcome = AutostartEntry::apply(kEntry, true, program);
    if (!written) {
        QCOMPARE(outcome.kind, AutostartEntry::Outcome::Kind::unsafePath);
        QVERIFY(!outcome.failure);
        QVERIFY(!QFile::exists(AutostartEntry::path(kEntry)));
        return;
    }
    QVERIFY(done(outcome));
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {AutostartEntry::path(kEntry)});
    QVERIFY(validate.waitForFinished(10'000));
    const QByteArray complaints =
        validate.readAllStandardOutput() + validate.readAllStandardError();
    QVERIFY2(validate.exitCode() == 0 && !complaints.contains("error"), complaints.constData());
    const QByteArray entry = readAll(AutostartEntry::path(kEntry));
    QCOMPARE(entry.count("\nExec="), 1);
    QCOMPARE(execArguments(execLine(AutostartEntry::path(kEntry))), QStringList{program});
}

void TestAutostartEntry::entryExistsExactlyWhileEnabled() {
    const QString entry = m_root.path() + QStringLiteral("/config/autostart/example-app.desktop");
    QCOMPARE(AutostartEntry::path(kEntry), entry);
    QVERIFY(done(AutostartEntry::apply(kEntry, false, QStringLiteral(TARVIK_EXECUTABLE))));
    QVERIFY(!QFile::exists(entry));
    QVERIFY(done(AutostartEntry::apply(kEntry, true, QStringLiteral(TARVIK_EXECUTABLE))));
    QVERIFY(QFile::exists(entry));
    QVERIFY(done(AutostartEntry::apply(kEntry, true, QStringLiteral(TARVIK_EXECUTABLE))));
    QVERIFY(done(AutostartEntry::apply(kEntry, false, QStringLiteral(TARVIK_EXECUTABLE))));
    QVERIFY(!QFile::exists(entry));
}

void TestAutostartEntry::entryNamesTheGivenProgram() {
    QVERIFY(done(AutostartEntry::apply(kEntry, true, QStringLiteral(TARVIK_EXECUTABLE))));
    const QString entry = AutostartEntry::path(kEntry);
    QCOMPARE(entryValue(entry, u"Name"_s), kEntry.name);
    QCOMPARE(entryValue(entry, u"Comment"_s), kEntry.comment);
    QCOMPARE(entryValue(entry, u"Icon"_s), kEntry.icon);
    QCOMPARE(entryValue(entry, u"Type"_s), u"Application"_s);
}

void TestAutostartEntry::execStartsTheProgram() {
    // From a build folder: the executable's own absolute path.
    QVERIFY(done(AutostartEntry::apply(kEntry, true, QStringLiteral(TARVIK_EXECUTABLE))));
    const QStringList command = execArguments(execLine(AutostartEntry::path(kEntry)));
    QCOMPARE(command.size(), 1);
    QCOMPARE(command.first(), QFileInfo(QStringLiteral(TARVIK_EXECUTABLE)).canonicalFilePath());
    QProcess program;
    program.start(command.first(), {QStringLiteral("--version")});
    QVERIFY(program.waitForFinished(10'000));
    QVERIFY(program.readAllStandardOutput().startsWith("tarvikmac "));
}

void TestAutostartEntry::installedProgramIsNamedAsItsDesktopEntry() {
    // An installed entry whose command is the executable that runs.
    const QString applications = m_root.path() + QStringLiteral("/data/applications");
    QVERIFY(QDir().mkpath(applications));
    const QString executable = QFileInfo(QStringLiteral(TARVIK_EXECUTABLE)).canonicalFilePath();
    QVERIFY(writeFile(
        applications + u'/' + kEntry.fileName,
        "[Desktop Entry]\nType=Application\nName=TarvikMac\nExec=" + executable.toUtf8() + "\n"));
    QCOMPARE(AutostartEntry::programCommand(kEntry, executable).value_or(QString()), executable);
    // Another copy of the program (a build folder) is named by its path.
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.path() + QStringLiteral("/tarvikmac");
    QVERIFY(QFile::copy(executable, copy));
    QCOMPARE(AutostartEntry::programCommand(kEntry, copy).value_or(QString()),
             QFileInfo(copy).canonicalFilePath());
}

// Unticked with no entry to remove: done, whatever holds the place of its
// folder, and a link where the entry was goes.
void TestAutostartEntry::removalWithNothingThere_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("no autostart folder") << u"no folder"_s;
    QTest::newRow("a file where the folder belongs") << u"folder is a file"_s;
    QTest::newRow("a link that leads nowhere") << u"dangling link"_s;
}

void TestAutostartEntry::removalWithNothingThere() {
    QFETCH(QString, what);
    const QString folder = AutostartEntry::directory();
    const QString entry = AutostartEntry::path(kEntry);
    const auto restore = qScopeGuard([&] {
        QFile::remove(folder);
        QDir(folder).removeRecursively();
    });
    QVERIFY(!QFileInfo::exists(folder) || QDir(folder).removeRecursively());
    if (what == u"folder is a file"_s) {
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
        QVERIFY(writeFile(folder, "not a folder\n"));
    } else if (what == u"dangling link"_s) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(folder + u"/gone.desktop"_s, entry));
    }
    QVERIFY(done(AutostartEntry::apply(kEntry, false, QStringLiteral(TARVIK_EXECUTABLE))));
    QVERIFY(!QFileInfo(entry).isSymLink());
    QCOMPARE(QFileInfo(folder).isFile(), what == u"folder is a file"_s);
}

// What stands in the way of the entry, as the step and errno on the path
// that refused; nothing is left changed.
void TestAutostartEntry::refusedUpdates_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("inEntry"); // the path named is the entry's, else its folder's
    using Step = FileStepError::Step;
    QTest::newRow("the autostart folder is a file")
        << u"folder is a file"_s << true << int(Step::create) << ENOTDIR << true;
    QTest::newRow("the configuration folder is a file")
        << u"config is a file"_s << true << int(Step::inspect) << ENOTDIR << false;
    QTest::newRow("a folder where the entry belongs")
        << u"entry is a folder"_s << true << int(Step::rename) << EISDIR << true;
    QTest::newRow("a folder where the entry is removed")
        << u"entry is a folder"_s << false << int(Step::remove) << EISDIR << true;
}

void TestAutostartEntry::refusedUpdates() {
    QFETCH(QString, what);
    QFETCH(bool, enabled);
    QFETCH(int, step);
    QFETCH(int, error);
    QFETCH(bool, inEntry);
    const QString config = m_root.path() + u"/config"_s;
    const QString folder = AutostartEntry::directory();
    const auto restore = qScopeGuard([&] {
        QFile::remove(config);
        QFile::remove(folder);
        QDir(folder).removeRecursively();
    });
    QVERIFY(!QFileInfo::exists(folder) || QDir(folder).removeRecursively());
    if (what == u"folder is a file"_s) {
        QVERIFY(QDir().mkpath(config));
        QVERIFY(writeFile(folder, "not a folder\n"));
    } else if (what == u"config is a file"_s) {
        QVERIFY(QDir(config).removeRecursively());
        QVERIFY(writeFile(config, "not a folder\n"));
    } else if (what == u"entry is a folder"_s) {
        QVERIFY(QDir().mkpath(AutostartEntry::path(kEntry) + u"/inside"_s));
    }
    const AutostartEntry::Outcome outcome =
        AutostartEntry::apply(kEntry, enabled, QStringLiteral(TARVIK_EXECUTABLE));
    QCOMPARE(outcome.kind, AutostartEntry::Outcome::Kind::fileSystemRefused);
    QVERIFY(outcome.failure);
    QCOMPARE(int(outcome.failure->step), step);
    QCOMPARE(outcome.failure->error, error);
    QCOMPARE(outcome.failure->path, inEntry ? AutostartEntry::path(kEntry) : folder);
    if (what == u"entry is a folder"_s)
        QVERIFY(QFileInfo(AutostartEntry::path(kEntry) + u"/inside"_s).isDir());
    else
        QVERIFY(!QFileInfo(AutostartEntry::path(kEntry)).exists());
}

QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "tst_autostartentry.moc"
