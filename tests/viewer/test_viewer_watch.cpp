// Folder watching: the entry rules, the snapshots and their comparison, the
// watcher thread on real folders, and the watch dialog opening each frame a
// camera program writes.
#include "viewertest.h"

#include "lumora/CFileInformation.h"
#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CMainFrame.h"
#include "lumora/CNotifyDirCheck.h"
#include "lumora/CWatchDirDialog.h"

#include "lucore/luImageFile.h"

#include "testsupport.h"

#include <QAction>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

// Exercises folder watching at three levels: the entry and snapshot rules on hand-made data, a
// bare CNotifyDirCheck reporting to a Recorder, and a running viewer whose watch dialog is
// operated through its own widgets. Frames reach temporary folders through real file operations,
// and the tests then poll until a report, a caption or an opened image appears. Fixed waits serve
// two purposes: they let a new watch or folder settle before the next step, and they leave time
// for an unwanted extra report to show up. In the viewer tests the App must exist before Watching,
// which uses the main window's menu command. The metatype declaration lets whole snapshots travel
// as columns of test data.
Q_DECLARE_METATYPE(CFileSnapshot)

using lumoratest::App;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int frame_w = 64, frame_h = 48;
/// Generous bounds for things that take well under a second: the machine may be busy.
constexpr int settle_timeout = 5000;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

/// The bytes of a 16-bit unsigned FITS frame whose pixels all hold `value`.
std::string frame_bytes(int value) {
    // The frame is built in a folder of its own, outside the watched one, so the watcher sees no
    // staging file. Only the bytes leave this function.
    lutest::TempDir staging;
    const std::string path = staging.file("frame.fit");
    // The parentheses matter: this is 64 * 48 = 3072 elements of `value`, whereas braces would
    // make a vector of two numbers.
    lumoratest::write_fits16(path, frame_w, frame_h, std::vector<int>(frame_w * frame_h, value),
                             true);
    return lutest::read_file(path);
}

/// Writes `bytes` the way a camera program does: in `chunks` pieces with a
/// pause after each, then closes the file.
void write_slowly(const std::string& path, const std::string& bytes, int chunks,
                  std::chrono::milliseconds pause) {
    std::ofstream out(path, std::ios::binary);
    // Rounded up so that there are never more than `chunks` pieces: 10 bytes in 3 chunks give a
    // step of 4 and pieces of 4, 4 and 2. Rounding down would give a step of 3 and a fourth piece.
    // `chunks` must not be zero.
    const std::size_t step = (bytes.size() + chunks - 1) / chunks;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        out.write(bytes.data() + at, std::streamsize(std::min(step, bytes.size() - at)));
        // Without the flush a small chunk could stay in the stream's buffer, and the file on disk
        // would not grow piece by piece. The pause also follows the last chunk, so the file is
        // complete for a while before it is closed.
        out.flush();
        std::this_thread::sleep_for(pause);
    }
}

void write_frame(const std::string& path, int value) {
    lutest::write_file(path, frame_bytes(value));
}

/// Watcher threads of this process, by their name (Qt's own pooled threads come and go).
int watcher_threads() {
    int n = 0;
    // Linux keeps one entry per thread here, and its "comm" file holds the thread name followed by
    // a newline, hence the "\n" in the comparison. Each match adds 1. The kernel cuts names to 15
    // characters, so a longer ThreadName would never match.
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
        n += lutest::read_file((task.path() / "comm").string()) ==
             std::string(CNotifyDirCheck::ThreadName) + "\n";
    return n;
}

// The defaults make two entries equal except for what a test passes explicitly, so each comparison
// isolates one property.
CFileInformation entry(const std::string& name, std::uint64_t size = 10, std::int64_t time = 1,
                       std::uint32_t attributes = 0) {
    return CFileInformation("/sky", name, attributes, size, time);
}

/// Changes handed to the watcher's callback, recorded across threads.
class Recorder {
public:
    struct Change {
        int kind;
        std::string path;
        std::uint64_t size;
    };
    // Static so that it can be passed as a plain function pointer; `self` is the Recorder that was
    // given to SetCallback. The lock is needed because the tests read the list from the main
    // thread while reports come in.
    static int callback(CFileInformation e, int kind, void* self) {
        auto* r = static_cast<Recorder*>(self);
        std::lock_guard lock(r->m_mutex);
        r->m_changes.push_back({kind, e.GetFullPath(), e.GetSize()});
        return 0;
    }
    // Returns a copy made under the lock, so a test can walk through it while more changes are
    // being added.
    std::vector<Change> changes() {
        std::lock_guard lock(m_mutex);
        return m_changes;
    }
    // Works on the copy from changes() and must not take the lock itself, since the mutex is not
    // recursive. The path has to match exactly, so a doubled slash in a reported path would count
    // as a miss.
    bool has(int kind, const std::string& path) {
        for (const Change& c : changes())
            if (c.kind == kind && c.path == path)
                return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<Change> m_changes;
};

/// A watcher on a fresh folder whose changes go to a recorder.
struct RecordedWatch {
    // Sets the folder and the callback but does not start the thread; each test calls start()
    // itself and checks its result. `suffix` is appended to the folder path, for instance a
    // trailing slash.
    explicit RecordedWatch(const std::string& suffix = {}) {
        watcher.set_folder(dir.path().string() + suffix);
        watcher.SetCallback(&Recorder::callback, &recorder);
    }
    // The order of the members matters: they are destroyed in reverse, so the watcher goes first,
    // while the recorder it reports to and the folder it watches still exist.
    lutest::TempDir dir;
    Recorder recorder;
    CNotifyDirCheck watcher;
};

/// Adds the message boxes shown since the last call to `boxes`; true when there are any.
bool collect_messages(std::vector<lumora::MessageRequest>& boxes) {
    for (auto& box : lumoratest::take_messages())
        boxes.push_back(box);
    return !boxes.empty();
}

/// What the dialog showed: each path handed over and whether it opened,
/// with the value of the last pixel of the image it opened.
struct Shown {
    QString path;
    bool opened;
    std::uint32_t lastPixel;
};

class ShownLog {
public:
    explicit ShownLog(CWatchDirDialog* dialog) {
        // The pixel is read while the signal is being handled, so it belongs to the image on show
        // at that moment and not to a later frame. With the dialog as context object, Qt drops the
        // connection when the dialog is destroyed.
        QObject::connect(dialog, &CWatchDirDialog::fileShown, dialog,
                         [this](const QString& path, bool opened) {
                             m_shown.push_back({path, opened, last_pixel()});
                         });
    }
    const std::vector<Shown>& shown() const { return m_shown; }
    bool showed(const std::string& path) const {
        for (const Shown& s : m_shown)
            if (s.path == q(path))
                return true;
        return false;
    }

private:
    // Reads the pixel at (xdim, ydim), the end of the image data and thus the part a writer
    // delivers last, which makes it the best witness of a frame opened too early. The result is 0
    // without an image, a value the burst test never writes.
    static std::uint32_t last_pixel() {
        luImageFile* image = CLumoraDoc::instance()->GetImage();
        std::uint32_t v = 0;
        if (image && image->body())
            image->body()->pixelValueL(image->xdim(), image->ydim(), v);
        return v;
    }
    std::vector<Shown> m_shown;
};

// Empty while no image is open, so tests can poll it from the start.
QString image_path() {
    luImageFile* image = CLumoraDoc::instance()->GetImage();
    return image ? q(image->path()) : QString();
}

/// A started viewer with the watch dialog open on `folder`.
struct Watching {
    // Goes through the menu command, which creates or shows the dialog, and only then fetches the
    // instance. The text set here replaces whatever folder the dialog proposed.
    explicit Watching(const std::string& folder) {
        CMainFrame::instance()->action("actionWatchFolder")->trigger();
        dialog = CWatchDirDialog::instance();
        dialog->folderEdit()->setText(q(folder));
    }
    void start() { QTest::mouseClick(dialog->startButton(), Qt::LeftButton); }
    void stop() { QTest::mouseClick(dialog->stopButton(), Qt::LeftButton); }
    CWatchDirDialog* dialog;
};

} // namespace

class WatchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lumoratest::isolate(); }
    // Runs before every test, clearing stored settings and draining leftover message boxes, so
    // that a remembered value or an old box cannot affect the next result.
    void init() {
        QSettings("Brisholt", "Lumora").clear();
        lumoratest::take_messages();
    }

    // "temporary" and "regular" are not opposites: a hidden file or a folder is neither, so both
    // columns are needed.
    void entryRules_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("attributes");
        QTest::addColumn<bool>("temporary");
        QTest::addColumn<bool>("regular");
        QTest::newRow("frame") << "m42_001.fit" << 0u << false << true;
        QTest::newRow("read-only frame") << "m42_002.FIT" << 0x1u << false << true;
        QTest::newRow("tilde") << "~temp.fit" << 0u << true << false;
        QTest::newRow(".tmp") << "x.tmp" << 0u << true << false;
        // The ".bak" counts anywhere in the name, not just as the last extension.
        QTest::newRow(".bak inside") << "x.bak.fit" << 0u << true << false;
        QTest::newRow("upper case") << "X.TMP" << 0u << true << false;
        QTest::newRow("temporary bit") << "m42.fit" << 0x100u << true << false;
        QTest::newRow("hidden") << ".hidden.fit" << 0x2u << false << false;
        QTest::newRow("folder") << "lights" << 0x10u << false << false;
        QTest::newRow("dot") << "." << 0x10u << false << false;
        // With all bits set, the folder, hidden and temporary bits are set too. The value
        // therefore has to be recognised before single bits are tested, or this plain frame would
        // be taken for a temporary folder.
        QTest::newRow("never read") << "m42.fit" << 0xFFFFFFFFu << false << true;
    }
    void entryRules() {
        QFETCH(QString, name);
        QFETCH(uint, attributes);
        QFETCH(bool, temporary);
        QFETCH(bool, regular);
        const CFileInformation e = entry(name.toStdString(), 10, 1, attributes);
        QCOMPARE(e.IsTemporary(), temporary);
        QCOMPARE(e.IsRegularFile(), regular);
        if (attributes == CFileInformation::InvalidAttributes)
            QVERIFY(!e.IsDirectory() && !e.IsHidden() && !e.IsSystem());
    }

    void fullPathAndIdentity() {
        // The slash is added only where it is missing, and an empty folder gives the bare name
        // rather than "/a.fit".
        QCOMPARE(CFileInformation("/sky", "a.fit", 0, 0, 0).GetFullPath(), "/sky/a.fit");
        QCOMPARE(CFileInformation("/sky/", "a.fit", 0, 0, 0).GetFullPath(), "/sky/a.fit");
        QCOMPARE(CFileInformation("", "a.fit", 0, 0, 0).GetFullPath(), "a.fit");
        QCOMPARE(CFileInformation().GetFolder(), "default.txt");
        // Names compare without regard to case, while a difference in size, time or attributes
        // alone is enough to make two entries differ.
        QVERIFY(entry("M42.FIT").Identical(entry("m42.fit")));
        QVERIFY(entry("m42.fit", 10).Differs(entry("m42.fit", 11)));
        QVERIFY(entry("m42.fit", 10, 1).Differs(entry("m42.fit", 10, 2)));
        QVERIFY(entry("m42.fit", 10, 1, 0).Differs(entry("m42.fit", 10, 1, 1)));
        QVERIFY(entry("a.fit").Differs(entry("b.fit")));
    }

    // The expected kind follows from the lengths of the two lists: 1 for a shorter one, 2 for a
    // longer one, and 3 for equal lengths with a difference. 0 means no difference.
    void compareSnapshotsGoesByTheCount_data() {
        QTest::addColumn<CFileSnapshot>("before");
        QTest::addColumn<CFileSnapshot>("after");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        const auto a = entry("a.fit"), b = entry("b.fit"), c = entry("c.fit"), d = entry("d.fit");
        QTest::newRow("nothing") << CFileSnapshot{a, b} << CFileSnapshot{a, b} << 0 << "";
        QTest::newRow("rewritten")
            << CFileSnapshot{a, b} << CFileSnapshot{a, entry("b.fit", 99)} << 3 << "b.fit";
        // One name goes and another comes, so the count stays at two and the result is a change
        // carrying the new name.
        QTest::newRow("renamed") << CFileSnapshot{a, b} << CFileSnapshot{a, c} << 3 << "c.fit";
        QTest::newRow("deleted") << CFileSnapshot{a, b, c} << CFileSnapshot{a, c} << 1 << "b.fit";
        QTest::newRow("created") << CFileSnapshot{a} << CFileSnapshot{a, b} << 2 << "b.fit";
        // Only one entry comes back, the first new one in list order: d.fit, although b.fit sorts
        // before it.
        QTest::newRow("three at once: the first")
            << CFileSnapshot{a} << CFileSnapshot{a, d, b, c} << 2 << "d.fit";
        // The count grows from 1 to 2, so the kind is "created", but the first entry that differs
        // is a.fit, whose size went from 10 to 50. Kind and name thus describe different files
        // here, which find_changes avoids.
        QTest::newRow("new and rewritten: by the count")
            << CFileSnapshot{a} << CFileSnapshot{entry("a.fit", 50), b} << 2 << "a.fit";
    }
    void compareSnapshotsGoesByTheCount() {
        QFETCH(CFileSnapshot, before);
        QFETCH(CFileSnapshot, after);
        QFETCH(int, kind);
        QFETCH(QString, name);
        CFileInformation out;
        QCOMPARE(compare_snapshots(before, after, out), kind);
        if (kind)
            QCOMPARE(q(out.GetName()), name);
    }

    void findChangesReportsEveryChangeNewestLast() {
        const auto a = entry("a.fit", 10, 1), b = entry("b.fit", 10, 2);
        // Turns each change into "kind name", so one string list checks kinds, names and order
        // together.
        auto names = [](const std::vector<CFileChange>& changes) {
            QStringList list;
            for (const CFileChange& c : changes)
                list << QString("%1 %2").arg(c.kind).arg(q(c.entry.GetName()));
            return list;
        };
        // Three frames of one burst, listed out of time order: all of them, the newest last.
        QCOMPARE(names(find_changes({a}, {a, entry("f3.fit", 10, 30), entry("f1.fit", 10, 10),
                                          entry("f2.fit", 10, 20)})),
                 QStringList({"2 f1.fit", "2 f2.fit", "2 f3.fit"}));
        // b.fit is gone and c.fit appears with the same size and time: this is one change under
        // the new name, not a deletion plus a creation.
        QCOMPARE(names(find_changes({a, b}, {a, entry("c.fit", 10, 2)})), QStringList({"3 c.fit"}));
        // Both events are reported, where compare_snapshots would return just one: a.fit is
        // missing, and b.fit has grown from 10 to 12.
        QCOMPARE(names(find_changes({a, b}, {entry("b.fit", 12, 5)})),
                 QStringList({"1 a.fit", "3 b.fit"}));
        // Since names ignore case, B.FIT is matched with the known b.fit and counts as a change,
        // even though b.fit is still listed beside it.
        QCOMPARE(names(find_changes({a, b}, {a, b, entry("B.FIT", 10, 3)})),
                 QStringList({"3 B.FIT"}));
        QVERIFY(find_changes({a, b}, {a, b}).empty());
    }

    void snapshotListsFoldersDepthFirstWithoutHiddenOrTemporaryFiles() {
        lutest::TempDir dir;
        const fs::path root = dir.path();
        fs::create_directories(root / "night1" / "darks");
        fs::create_directories(root / ".cache");
        for (const char* name : {"m42.fit", "~temp.fit", "x.tmp", ".hidden.fit", "night1/a.fit",
                                 "night1/darks/d.fit", ".cache/c.fit"})
            lutest::write_file((root / name).string(), "x");
        // A link back to the root must not make the walk endless.
        fs::create_directory_symlink(root, root / "night1" / "loop");
        CFileSnapshot list;
        // The eight entries are the folders night1, night1/darks and .cache, the files m42.fit,
        // night1/a.fit, night1/darks/d.fit and .cache/c.fit, and the link night1/loop, which is
        // listed but not entered. A dot at the start excludes a file, not a folder.
        QCOMPARE(take_snapshot(root.string(), list), 8);
        QStringList paths;
        for (const CFileInformation& e : list)
            paths << q(e.GetFullPath().substr(root.string().size() + 1));
        auto at = [&](const char* p) { return paths.indexOf(p); };
        QVERIFY2(at("m42.fit") >= 0 && at(".cache/c.fit") >= 0 && at("night1/loop") >= 0,
                 qPrintable(paths.join(", ")));
        // A folder precedes its contents, and the contents of a subfolder follow it directly,
        // which is what depth first means here.
        QVERIFY(at("night1") < at("night1/a.fit") && at("night1") < at("night1/darks"));
        QVERIFY(at("night1/darks") + 1 == at("night1/darks/d.fit"));
        // indexOf gives -1 for a missing path and never less, so the sum is -3 only if all three
        // are absent.
        QCOMPARE(at("~temp.fit") + at("x.tmp") + at(".hidden.fit"), -3);
    }

    void watcherHoldsAFileBackUntilItsWriterClosesIt() {
        RecordedWatch w;
        QVERIFY(w.watcher.start());
        // Pauses longer than the settle time and than the 500 ms interval:
        // the writer still has the file open, so it is not complete yet.
        const std::string path = w.dir.file("slow.fit");
        const std::string bytes = frame_bytes(7);
        // Three chunks with 700 ms after each keep the file open for about 2.1 s, time enough for
        // a premature report to be recorded.
        write_slowly(path, bytes, 3, 700ms);
        QTRY_VERIFY_WITH_TIMEOUT(!w.recorder.changes().empty(), settle_timeout);
        // Waits beyond one more 500 ms interval, so that a second report for the same file would
        // be caught by the count below.
        QTest::qWait(800);
        const auto changes = w.recorder.changes();
        QCOMPARE(int(changes.size()), 1);
        QCOMPARE(changes[0].kind, int(ChangeCreated));
        // The full size shows that the report was made after the last chunk.
        QCOMPARE(changes[0].size, bytes.size());
    }

    void aFileKeptOpenIsReportedOnceItStopsGrowing() {
        RecordedWatch w;
        QVERIFY(w.watcher.start());
        const std::string path = w.dir.file("open.fit");
        // The stream stays open until the test ends, so no close can trigger the report; it has to
        // come from the file no longer growing.
        std::ofstream out(path, std::ios::binary);
        out << frame_bytes(3);
        out.flush();
        QTRY_VERIFY_WITH_TIMEOUT(w.recorder.has(ChangeCreated, path), 2 * settle_timeout);
        QVERIFY(out.is_open());
    }

    void watcherFollowsFoldersMadeAfterStart() {
        // Watches the folder with a trailing slash; the reported paths must still equal the ones
        // built by dir.file.
        RecordedWatch w("/");
        QVERIFY(w.watcher.start());
        // Gives the new thread time to set up its watch before the folders appear.
        QTest::qWait(100);
        // mkdir -p announces only its first level.
        fs::create_directories(w.dir.path() / "deep" / "x" / "y");
        // Longer than the 500 ms interval, so the nested levels can be found before a file is
        // written into the deepest one.
        QTest::qWait(600);
        const std::string deep = w.dir.file("deep/x/y/m42.fit");
        write_slowly(deep, frame_bytes(1), 3, 350ms);
        QTRY_VERIFY_WITH_TIMEOUT(w.recorder.has(ChangeCreated, deep), settle_timeout);
        // A renamed folder keeps its watches under the new name.
        fs::rename(w.dir.path() / "deep", w.dir.path() / "moved");
        QTest::qWait(600);
        const std::string moved = w.dir.file("moved/x/y/m43.fit");
        write_slowly(moved, frame_bytes(2), 3, 350ms);
        QTRY_VERIFY_WITH_TIMEOUT(w.recorder.has(ChangeCreated, moved), settle_timeout);
        // Any report for this frame, not just the first, must carry the full size; one made
        // between two chunks would fail here.
        for (const auto& c : w.recorder.changes())
            if (c.path == moved)
                QCOMPARE(c.size, frame_bytes(2).size());
    }

    // SetCallback is deliberately left out, so the change takes the message box route.
    void withoutACallbackEachChangeIsAMessageBox() {
        lutest::TempDir dir;
        CNotifyDirCheck watcher;
        watcher.set_folder(dir.path().string());
        QVERIFY(watcher.start());
        const std::string path = dir.file("m42.fit");
        write_frame(path, 1);
        std::vector<lumora::MessageRequest> boxes;
        QTRY_VERIFY_WITH_TIMEOUT(collect_messages(boxes), settle_timeout);
        QCOMPARE(boxes[0].text, q("Created " + path));
    }

    void startRefusesASecondThreadAndStopEndsIt() {
        lutest::TempDir dir;
        CNotifyDirCheck watcher;
        // Without a folder, start() refuses and must not leave a thread behind, which the count of
        // 0 below confirms.
        QVERIFY(!watcher.start());
        watcher.set_folder(dir.path().string());
        QCOMPARE(watcher_threads(), 0);
        QVERIFY(watcher.start());
        QVERIFY(!watcher.start());
        QCOMPARE(watcher_threads(), 1);
        watcher.stop();
        QVERIFY(!watcher.HasThread());
        // Counted straight after stop() without polling, so stop() has to wait for the thread to
        // end before it returns.
        QCOMPARE(watcher_threads(), 0);
    }

    void menuOpensTheDialogOnTheDocumentsFolder() {
        lutest::TempDir dir;
        write_frame(dir.file("m42.fit"), 5);
        App a;
        CLumoraDoc::instance()->OpenImage(q(dir.file("m42.fit")), false);
        QAction* command = CMainFrame::instance()->action("actionWatchFolder");
        QVERIFY(command->isEnabled());
        command->trigger();
        CWatchDirDialog* dialog = CWatchDirDialog::instance();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), "Watch Folder (INACTIVE...)");
        // The folder is taken from the open image and ends with a slash.
        QCOMPARE(dialog->folderEdit()->text(), q(dir.path().string() + "/"));
        // A second trigger must bring back the same dialog rather than create another.
        command->trigger();
        QCOMPARE(CWatchDirDialog::instance(), dialog);
    }

    void newFrameOpensWithItsCaption_data() {
        QTest::addColumn<QString>("subfolder");
        QTest::newRow("in the folder") << "";
        // The subfolder includes its slash, so it can simply be put in front of the file name.
        QTest::newRow("in a subfolder made after Start") << "night1/";
    }
    void newFrameOpensWithItsCaption() {
        QFETCH(QString, subfolder);
        lutest::TempDir dir;
        App a;
        Watching w(dir.path().string());
        w.start();
        QCOMPARE(w.dialog->windowTitle(), "Watch Folder (WATCHING...)");
        QCOMPARE(CMainFrame::instance()->GetStatusText(), q("Watching " + dir.path().string()));
        if (!subfolder.isEmpty()) {
            fs::create_directory(dir.path() / subfolder.toStdString());
            // The subfolder needs its own watch first; the wait exceeds the watcher's interval.
            QTest::qWait(600);
        }
        const std::string path = dir.file(subfolder.toStdString() + "m42_001.fit");
        write_frame(path, 9);
        QTRY_COMPARE_WITH_TIMEOUT(image_path(), q(path), settle_timeout);
        QCOMPARE(w.dialog->windowTitle(), "Created " + q(path));
        QVERIFY(lumoratest::take_messages().empty());
    }

    void temporaryAndHiddenFilesAreNotReported() {
        lutest::TempDir dir;
        App a;
        Watching w(dir.path().string());
        ShownLog log(w.dialog);
        w.start();
        for (const char* name : {"~temp.fit", "x.tmp", "x.bak.fit", ".hidden.fit"})
            write_frame(dir.file(name), 3);
        QTest::qWait(300);
        // The sentinel is written last. Once it has been shown, the earlier files have had their
        // chance, so a log with a single entry means they were left out.
        const std::string sentinel = dir.file("m42.fit");
        write_frame(sentinel, 4);
        QTRY_VERIFY_WITH_TIMEOUT(log.showed(sentinel), settle_timeout);
        QCOMPARE(int(log.shown().size()), 1);
        QCOMPARE(w.dialog->windowTitle(), "Created " + q(sentinel));
    }

    void deletingShowsDeletedAndKeepsTheImage() {
        lutest::TempDir dir;
        // Exists before the watch starts, so it is part of the known state and its removal can be
        // noticed as a deletion.
        write_frame(dir.file("old.fit"), 1);
        App a;
        Watching w(dir.path().string());
        w.start();
        const std::string shown = dir.file("m42.fit");
        write_frame(shown, 2);
        // Waiting for this frame also shows that the watch is running before old.fit is removed.
        QTRY_COMPARE_WITH_TIMEOUT(image_path(), q(shown), settle_timeout);
        fs::remove(dir.file("old.fit"));
        QTRY_COMPARE_WITH_TIMEOUT(w.dialog->windowTitle(), q("Deleted " + dir.file("old.fit")),
                                  settle_timeout);
        QCOMPARE(image_path(), q(shown));
    }

    void renamingShowsChangedAndOpensTheNewName() {
        lutest::TempDir dir;
        write_frame(dir.file("m42_001.fit"), 1);
        App a;
        Watching w(dir.path().string());
        w.start();
        // The old name has to be recorded before the rename; otherwise the new name would be the
        // starting state and there would be nothing to report.
        QTest::qWait(300);
        const std::string renamed = dir.file("m42_light.fit");
        fs::rename(dir.file("m42_001.fit"), renamed);
        QTRY_COMPARE_WITH_TIMEOUT(image_path(), q(renamed), settle_timeout);
        QCOMPARE(w.dialog->windowTitle(), "Changed " + q(renamed));
    }

    void aTextFileIsSkippedSilently() {
        lutest::TempDir dir;
        App a;
        Watching w(dir.path().string());
        ShownLog log(w.dialog);
        w.start();
        const std::string frame = dir.file("m42.fit");
        write_frame(frame, 2);
        // A frame is opened first, so that the text file has an image it could wrongly replace.
        QTRY_COMPARE_WITH_TIMEOUT(image_path(), q(frame), settle_timeout);
        const std::string notes = dir.file("capture log.txt");
        lutest::write_file(notes, "exposure 30 s\n");
        // The dialog signals fileShown for a file it could not open as well, which lets the test
        // know when the text file has been dealt with.
        QTRY_VERIFY_WITH_TIMEOUT(log.showed(notes), settle_timeout);
        QCOMPARE(image_path(), q(frame));
        QVERIFY(lumoratest::take_messages().empty());
    }

    void aCameraBurstEndsOnTheLastFrameAndNeverShowsAHalfWrittenOne() {
        lutest::TempDir dir;
        App a;
        Watching w(dir.path().string());
        ShownLog log(w.dialog);
        w.start();
        std::vector<std::string> frames;
        // All frames are prepared before the camera starts, so building them does not disturb its
        // pace. The pixel value 1000 + i ties each image to its file number.
        for (int i = 1; i <= 20; ++i)
            frames.push_back(frame_bytes(1000 + i));
        // 10 frames a second, each written in 8 chunks over about 80 ms.
        std::thread camera([&] {
            for (int i = 1; i <= 20; ++i) {
                // The deadline is taken before writing, so the roughly 80 ms of writing count
                // towards the 100 ms period instead of adding to it.
                const auto next = std::chrono::steady_clock::now() + 100ms;
                write_slowly(dir.file(QString::asprintf("m42_%03d.fit", i).toStdString()),
                             frames[i - 1], 8, 10ms);
                std::this_thread::sleep_until(next);
            }
        });
        const std::string last = dir.file("m42_020.fit");
        // The extra 2000 ms cover the burst itself, 20 frames at 100 ms each.
        QTRY_VERIFY_WITH_TIMEOUT(image_path() == q(last), 2000 + settle_timeout);
        camera.join();
        // Leaves time for a late report, which might put an older frame back on show.
        QTest::qWait(800);
        QCOMPARE(image_path(), q(last));
        QCOMPARE(w.dialog->windowTitle(), "Created " + q(last));
        // Frames may be skipped during a burst, so the loop judges only those that were shown and
        // does not require all 20.
        for (const Shown& s : log.shown()) {
            QVERIFY2(s.opened, qPrintable(s.path));
            // For ".../m42_007.fit" the part after the last underscore is "007.fit", the part
            // before its dot "007", so the number is 7 and the expected pixel 1007. Counting from
            // the end keeps underscores in the folder path out of it.
            const int number = s.path.section('_', -1).section('.', 0, 0).toInt();
            QCOMPARE(s.lastPixel, std::uint32_t(1000 + number));
        }
    }

    void afterStopNothingOpens() {
        lutest::TempDir dir;
        App a;
        Watching w(dir.path().string());
        ShownLog log(w.dialog);
        w.start();
        QTest::qWait(300);
        w.stop();
        QCOMPARE(w.dialog->windowTitle(), "Watch Folder (INACTIVE...)");
        QCOMPARE(CMainFrame::instance()->GetStatusText(), "Watch stopped");
        QVERIFY(w.dialog->browseButton()->isEnabled());
        write_frame(dir.file("m42.fit"), 2);
        // More than two 500 ms intervals, so a watch that was still running would have reported
        // the frame.
        QTest::qWait(1200);
        QVERIFY(log.shown().empty());
        // The viewer started without an image, so any image here could only have come from the
        // watch.
        QVERIFY(!CLumoraDoc::instance()->GetImage());
    }

    void startTellsWhyItCannotWatch_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        QTest::newRow("no folder")
            << ""
            << "No folder specified. Please type folder path or use browse button"
            << int(QMessageBox::Information);
        QTest::newRow("missing folder") << "/nonexistent/lumkit-watch"
                                        << "inotify_add_watch Error N2\nNo such file or directory"
                                        << int(QMessageBox::Critical);
    }
    void startTellsWhyItCannotWatch() {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        QFETCH(int, icon);
        App a;
        Watching w(folder.toStdString());
        // The answer has to be queued before the click, because the box may appear while the click
        // is being handled. The check further down that no answer is left shows that it was used.
        lumoratest::answer_message_box(QMessageBox::Ok);
        w.start();
        std::vector<lumora::MessageRequest> boxes;
        QTRY_VERIFY_WITH_TIMEOUT(collect_messages(boxes), settle_timeout);
        QCOMPARE(int(boxes.size()), 1);
        QCOMPARE(boxes[0].text, message);
        QCOMPARE(int(boxes[0].icon), icon);
        QVERIFY(!lutest::take_message_answer());
        // A watch that ended on its own is started again by "Start".
        if (!folder.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(w.dialog->watcher().HasThread(), settle_timeout);
            lutest::TempDir dir;
            w.dialog->folderEdit()->setText(q(dir.path().string()));
            w.start();
            const std::string path = dir.file("m42.fit");
            write_frame(path, 5);
            QTRY_COMPARE_WITH_TIMEOUT(image_path(), q(path), settle_timeout);
        }
    }

    void closingTheDialogWhileWatchingEndsItsThread() {
        lutest::TempDir dir;
        App a;
        Watching w(dir.path().string());
        w.start();
        // The second click must not start another thread, as the count of 1 confirms.
        w.start();
        QCOMPARE(watcher_threads(), 1);
        QTest::keyClick(w.dialog, Qt::Key_Escape);
        // Checked without polling: the thread must be gone by the time the key press has been
        // handled, whereas the dialog object itself may disappear a little later.
        QCOMPARE(watcher_threads(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!CWatchDirDialog::instance(), settle_timeout);
        QCOMPARE(CMainFrame::instance()->GetStatusText(), "Watch stopped");
    }

    void screenshotWhileWatching() {
        lutest::TempDir dir;
        App a;
        Watching w(dir.path().string());
        w.start();
        const std::string path = dir.file("m42_001.fit");
        // Each row climbs by 1000 per column, from 0 to 63 * 1000 = 63000, which still fits the
        // 16-bit unsigned range and gives the screenshot a visible gradient.
        std::vector<int> ramp(frame_w * frame_h);
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = int(i % frame_w) * 1000;
        lumoratest::write_fits16(path, frame_w, frame_h, ramp, true);
        QTRY_COMPARE_WITH_TIMEOUT(image_path(), q(path), settle_timeout);
        QVERIFY(QTest::qWaitForWindowExposed(w.dialog));
        // The offscreen platform draws no window frame: put the caption above the dialog.
        const QPixmap body = w.dialog->grab();
        // The 24 extra rows at the top hold the caption; the dialog is drawn below them from y =
        // 24.
        QImage shot(body.width(), body.height() + 24, QImage::Format_RGB32);
        shot.fill(QColor(60, 60, 60));
        QPainter painter(&shot);
        painter.setPen(Qt::white);
        painter.drawText(QRect(8, 0, shot.width() - 16, 24), Qt::AlignVCenter,
                         w.dialog->windowTitle());
        painter.drawPixmap(0, 24, body);
        // The painter must let go of the image before it is saved.
        painter.end();
        QVERIFY(shot.save(lumoratest::screenshot_folder() + "/watch_dialog.png"));
        QVERIFY(CMainFrame::instance()->grab().save(lumoratest::screenshot_folder() +
                                                    "/watch_frame.png"));
    }
};

QTEST_MAIN(WatchTest)
#include "test_viewer_watch.moc"
