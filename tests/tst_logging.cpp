#include "Core/Logging/KVLog.h"
#include "Installer/KVLogSetup.h"
#include "KVLogCapture.h"
#include "KVTestFiles.h"
#include "KVTestSandbox.h"
#include "Platform/KVUserDefaults.h"

#include <QDir>

static QString readAll(const QString &path)
{
    return QString::fromUtf8(KVTestFiles::readFile(path));
}

// The installer's logging: which file log the user's "LogLevel" selects, how files roll, and the
// rendering of the format strings the log lines are written in.
class LoggingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { KVTestSandbox::current().reset(); }

    void levelSelection_data()
    {
        QTest::addColumn<QVariant>("storedLevel");       // the user's own "LogLevel"; invalid = absent
        QTest::addColumn<QStringList>("expectedInFile"); // which of the probe lines reach the file
        QTest::addColumn<bool>("hasFile");

        const QStringList all{"probe error", "probe warning", "probe info", "probe debug", "probe verbose"};
        QTest::newRow("absent falls back to info") << QVariant() << all.mid(0, 3) << true;
        QTest::newRow("DEBUG is case-blind") << QVariant(QStringLiteral("DEBUG")) << all.mid(0, 4) << true;
        QTest::newRow("verbose") << QVariant(QStringLiteral("verbose")) << all << true;
        QTest::newRow("error") << QVariant(QStringLiteral("error")) << all.mid(0, 1) << true;
        QTest::newRow("unknown name attaches no file") << QVariant(QStringLiteral("trace")) << QStringList{} << false;
        QTest::newRow("number falls back to info") << QVariant(qint64(4)) << all.mid(0, 3) << true;
    }

    void levelSelection()
    {
        QFETCH(QVariant, storedLevel);
        QFETCH(QStringList, expectedInFile);
        QFETCH(bool, hasFile);

        KVUserDefaults defaults(KVTestSandbox::current().configHome() + QStringLiteral("/defaults.plist"));
        // Registered defaults do not take part: only the user's own value counts at this point.
        defaults.registerDefaults({{QStringLiteral("LogLevel"), QStringLiteral("error")}});
        if (storedLevel.isValid())
            defaults.setObject(QStringLiteral("LogLevel"), storedLevel);

        const KVLogSetup::Result result = KVLogSetup::setupCocoaLumberjack(defaults, {.systemLog = false});
        for (int i = 0; i < 200; ++i)
            KVLogInfo("background line %d", i);
        KVLogError("probe error");
        // Before any flush, behind a queue of lines: an error line is on disk when the call returns.
        if (hasFile)
            QVERIFY(readAll(result.fileSink->currentFilePath()).contains(QStringLiteral("probe error")));
        KVLogWarning("probe warning");
        KVLogInfo("probe info");
        KVLogDebug("probe debug");
        KVLogVerbose("probe verbose");
        KVLog::flush();

        QCOMPARE(bool(result.fileSink), hasFile);
        const QStringList files = QDir(KVLogSetup::logDirectory()).entryList(QDir::Files);
        if (!hasFile) {
            QVERIFY(files.isEmpty());
            return;
        }
        QCOMPARE(files.size(), 1);
        const QString text = readAll(KVLogSetup::logDirectory() + QLatin1Char('/') + files.first());
        for (const char *probe : {"probe error", "probe warning", "probe info", "probe debug", "probe verbose"})
            QCOMPARE(text.contains(QLatin1String(probe)), expectedInFile.contains(QLatin1String(probe)));
        // Lines carry their source location.
        QVERIFY(text.contains(QStringLiteral("tst_logging.cpp")));
    }

    void newestFileIsContinuedOnlyWhileCurrentAndEightAreKept_data()
    {
        QTest::addColumn<qint64>("age"); // seconds; negative: dated in the future
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("continued");
        QTest::newRow("young enough") << qint64(10) << qint64(100) << true;
        QTest::newRow("seven days old") << qint64(604800) << qint64(100) << false;
        QTest::newRow("dated in the future") << qint64(-86400) << qint64(100) << false;
        QTest::newRow("past the size cap") << qint64(10) << qint64(1000) << false;
    }

    void newestFileIsContinuedOnlyWhileCurrentAndEightAreKept()
    {
        QFETCH(qint64, age);
        QFETCH(qint64, size);
        QFETCH(bool, continued);
        QDateTime now(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
        const QString folder = KVTestSandbox::current().root() + QStringLiteral("/rolling");
        QDir(folder).removeRecursively(); // the sandbox keeps its root between tests
        const QString existing =
            folder + QStringLiteral("/prefix ") + now.addSecs(-age).toString("yyyy-MM-dd--HH-mm-ss-zzz") + ".log";
        QVERIFY(KVTestFiles::writeFile(existing, QByteArray(size, 'x')));

        auto sink = std::make_shared<KVRollingFileSink>(
            folder, QStringLiteral("prefix"), 604800, 8, [&now] { return now; }, 1000);
        KVLog::addSink(sink);
        KVLogError("next line");
        QCOMPARE(sink->currentFilePath() == existing, continued);
        QVERIFY(readAll(sink->currentFilePath()).contains(QStringLiteral("next line")));
        // A rolled file is kept, a future-dated one as the oldest of all.
        QCOMPARE(sink->sortedLogFiles(),
                 continued ? QStringList{existing} : QStringList({existing, sink->currentFilePath()}));

        // A new file a week, the eight newest kept: the oldest go first.
        const QString week1 = sink->currentFilePath();
        now = now.addSecs(604799 - (continued ? age : 0));
        KVLogError("still the first week");
        QCOMPARE(sink->currentFilePath(), week1);
        for (int week = 2; week <= 10; ++week) {
            now = now.addSecs(604800);
            KVLogError("week %d", week);
        }
        KVLog::removeSink(sink);
        const QStringList files = sink->sortedLogFiles();
        QCOMPARE(files.size(), 8);
        QVERIFY(!files.contains(week1) && !files.contains(existing));
        QVERIFY(readAll(files.first()).contains(QStringLiteral("week 3")));
    }

    void unwritableLogFolderDoesNotStopTheProgram()
    {
        // A plain file where the log folder should be: nothing can be created there.
        QVERIFY(
            KVTestFiles::writeFile(KVTestSandbox::current().dataHome() + QStringLiteral("/Nestora/InstallerLog"), {}));

        KVLogCapture capture;
        KVUserDefaults defaults(KVTestSandbox::current().configHome() + QStringLiteral("/defaults.plist"));
        const auto result = KVLogSetup::setupCocoaLumberjack(defaults, {.systemLog = false});
        KVLogError("still logging");
        QVERIFY(result.fileSink->currentFilePath().isEmpty());
        QVERIFY(capture.contains(QStringLiteral("still logging")));
    }

    void formatsShowNullsAndHideUserInfo()
    {
        QCOMPARE(KVFormat("%@, %@ and %@", QString(), QStringLiteral("one")), QStringLiteral("(null), one and (null)"));
        QCOMPARE(KVFormat("%@", QUrl("http://alice:secret@example.com/m.ini")),
                 QStringLiteral("http://example.com/m.ini"));
    }
};

NESTORA_TEST_MAIN(LoggingTest)
#include "tst_logging.moc"
