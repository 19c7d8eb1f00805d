// Starts a windowed program and its baseline (a bare Qt Quick window) in turn and measures them
// from outside, as a person would see them:
//   startup  the time from starting the process to its first rendered frame, told by the scene
//            graph's frame log on stderr (the same for both, whatever they show);
//   idle     the resident size and the CPU used while the window stays open and idle, then the
//            CPU once the window is iconified as a window manager does it (WM_STATE Iconic,
//            _NET_WM_STATE_HIDDEN, unmapped), and once it is only unmapped (hidden without a
//            state, as on another workspace). Needs an X display.
// Prints one "TABLE" line per figure for bench/run, and every run.
//
//   window_process_bench startup|idle RUNS PROGRAM BASELINE [BASELINE-ARG...]

#include "BenchSupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

// Runs each program as a child process and judges it by what it logs, what /proc says and what the
// X server lists. Child owns one process and counts frame lines, but only while one of its waiting
// calls reads the pipe. startup takes the time to the first frame from it; idleRun lets the window
// settle, then measures it shown, unmapped and iconified, using X11 to change its state. Programs
// alternate within each round, so slow drifts in machine load touch them alike. A run that fails
// ends the mode with 2, while a missed target shows only in its TABLE line.
constexpr int settleMs = 2000;
// The searching state turns its indicator for 3 s after the window is shown, then stands still,
// and at 10 s offers the connection doctor: idle is measured from after both.
constexpr int idleSettleMs = 11000;
// Long enough for small CPU use to show: with clock ticks of 10 ms, one tick in this span is 0.1%
// of a core.
constexpr int idleMs = 10000;
// Searched for anywhere in a stderr line, so a category or time prefix doesn't matter. It must
// match the wording of Qt's render loop log, or firstFrame never sees a frame.
const QByteArray frameLine = "Frame rendered";

// User plus system time of the whole process since its start, in milliseconds, or -1 if it can't
// be read. Callers take the difference of two readings.
double cpuMs(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    // The second field is the program's name in parentheses and may itself hold spaces or
    // parentheses, so splitting starts after the last one. Index 0 is then the third field of the
    // file, and user and system time, fields 14 and 15, are at 11 and 12.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // Ticks become milliseconds: 7 ticks at 100 per second are 70 ms.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 /
           double(sysconf(_SC_CLK_TCK));
}

double rssMiB(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The line holds the label, blanks, a number and the unit kB. Six characters of label are cut
    // and the first word is taken, so 102400 kB gives 100 MiB.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return double(line.mid(6).trimmed().split(' ').value(0).toLongLong()) / 1024.0;
    return -1;
}

// The top-level windows of `pid` (no window manager: they are the root's children).
class X11 {
public:
    // The display comes from the environment. xcb_connect returns a connection object even when it
    // fails, so failure shows only through ok(), which has to be asked before any other call.
    X11() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~X11() { xcb_disconnect(m_connection); }
    // A copy would disconnect the same connection a second time.
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;

    [[nodiscard]] bool ok() const { return xcb_connection_has_error(m_connection) == 0; }

    // Creates the atom if the server doesn't know it yet, and waits for the server's answer. The
    // reply belongs to the caller and is freed here; without one the result is XCB_ATOM_NONE.
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }

    // Looks only at direct children of the first screen's root, and matches them by the
    // _NET_WM_PID they declare. Unmapped windows are skipped, so the list has to be taken before
    // the windows are hidden.
    std::vector<xcb_window_t> windowsOf(qint64 pid) {
        std::vector<xcb_window_t> found;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr);
        if (!tree)
            return found;
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            // The length is in bytes, and one 32-bit value is 4. A window without the property
            // gives 0, so the value is not read.
            if (property && xcb_get_property_value_length(property) == 4 &&
                *static_cast<uint32_t*>(xcb_get_property_value(property)) == uint32_t(pid)) {
                xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                    m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
                if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                    found.push_back(children[i]);
                free(attributes);
            }
            free(property);
        }
        free(tree);
        return found;
    }

    // What a window manager does to iconify a window.
    void iconify(xcb_window_t window) {
        // WM_STATE holds two values, the state and an icon window; 3 is the iconic state, and
        // there is no icon window. The property's type is the WM_STATE atom itself, which is why
        // it is passed twice below.
        const uint32_t iconic[2] = {3, XCB_WINDOW_NONE};
        const xcb_atom_t wmState = atom("WM_STATE");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2,
                            iconic);
        const xcb_atom_t hidden = atom("_NET_WM_STATE_HIDDEN");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"),
                            XCB_ATOM_ATOM, 32, 1, &hidden);
        // On a window that is already unmapped, as in idleRun, this changes nothing, and only the
        // two properties are new to the program.
        xcb_unmap_window(m_connection, window);
        // Requests wait in xcb's buffer until flushed. The caller next waits on the child and not
        // on this connection, so without the flush the window could stay as it was during the
        // measurement.
        xcb_flush(m_connection);
    }

    void unmap(xcb_window_t window) {
        xcb_unmap_window(m_connection, window);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection;
};

// One started program, its stderr read for frame lines.
class Child {
public:
    explicit Child(const QStringList& command) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Replaces any logging rules inherited from the environment and turns on the log that
        // prints the frame lines.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
        m_process.setProcessEnvironment(environment);
        // Standard output is discarded, so only stderr is piped, and the read channel makes
        // waitForReadyRead wake for it.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setReadChannel(QProcess::StandardError);
        // The clock starts before the process does, so creating the process and loading its
        // libraries count towards the first frame.
        m_clock.start();
        m_process.start(command.first(), command.mid(1));
    }
    // Killing and then waiting, for up to 5 s, gives the process time to be gone before the next
    // one is started and measured.
    ~Child() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Milliseconds from the start to the first frame; nullopt if none came within a minute.
    std::optional<double> firstFrame() {
        // Reads in slices of up to 100 ms, so the one-minute limit is checked regularly. It also
        // stops when the program ends.
        while (m_frames == 0 && m_clock.elapsed() < 60000 && read(100)) {
        }
        return m_frames > 0 ? std::optional<double>(m_firstFrameMs) : std::nullopt;
    }

    // Reads stderr for `ms`, counting frames; false if the program ended.
    bool wait(int ms) {
        QElapsedTimer clock;
        clock.start();
        // Time may run out between the test and the call, and a negative timeout would make
        // waitForReadyRead block without limit; hence at least 1 ms.
        while (clock.elapsed() < ms)
            if (!read(int(std::max<qint64>(1, ms - clock.elapsed()))))
                return false;
        return true;
    }

    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    [[nodiscard]] int frames() const { return m_frames; }

private:
    // Waits up to `ms` for output and takes in what came. The result tells whether the program
    // still runs, not whether anything was read.
    bool read(int ms) {
        if (m_process.state() == QProcess::NotRunning)
            return false;
        if (m_process.waitForReadyRead(ms)) {
            m_pending += m_process.readAllStandardError();
            // Only complete lines are taken. A chunk ending in "Frame ren" stays in m_pending
            // until the rest arrives, so a frame line cut in two still counts once. The time is
            // stamped only for the first frame, at the moment its line is read here.
            for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0; m_pending.remove(0, end + 1))
                if (m_pending.left(end).contains(frameLine) && m_frames++ == 0)
                    m_firstFrameMs = double(m_clock.nsecsElapsed()) / 1e6;
        }
        return m_process.state() != QProcess::NotRunning;
    }

    QProcess m_process;
    QElapsedTimer m_clock;
    QByteArray m_pending;
    int m_frames = 0;
    double m_firstFrameMs = 0;
};

double best(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// Six tab-separated fields follow the word TABLE, so the texts passed in must hold no tab or line
// break.
void table(const char* figure, const QString& value, const QString& baseline, const QString& ratio,
           const char* target, bool pass) {
    std::printf("TABLE\t%s\t%s\t%s\t%s\t%s\t%s\n", figure, qPrintable(value), qPrintable(baseline),
                qPrintable(ratio), target, pass ? "PASS" : "FAIL");
    std::fflush(stdout);
}

// The label for a command: /opt/bare with the argument --controls becomes "bare --controls".
QString name(const QStringList& command) {
    return QFileInfo(command.first()).fileName() +
           (command.size() > 1 ? u' ' + command.mid(1).join(u' ') : QString());
}

int startup(int runs, const QStringList& program, const QStringList& baseline) {
    // The bare window, the bare window with Qt Quick Controls (as the program's window has), and
    // the program, in turn.
    const QStringList withControls = QStringList{baseline.first(), QStringLiteral("--controls")};
    // Index 0 is the bare window, 1 the program and 2 the window with Controls, which is also the
    // order they run in.
    std::vector<double> times[3];
    for (int i = 0; i < runs; ++i)
        for (int which = 0; which < 3; ++which) {
            const QStringList& command =
                which == 0 ? baseline : (which == 1 ? program : withControls);
            // Lives for one pass of the loop, so its destructor ends the program before the next
            // one starts.
            Child child(command);
            const std::optional<double> ms = child.firstFrame();
            if (!ms) {
                std::fprintf(stderr, "%s showed no frame\n", qPrintable(name(command)));
                return 2;
            }
            times[which].push_back(*ms);
            std::printf("  run %d %-24s first frame %7.1f ms\n", i + 1, qPrintable(name(command)),
                        *ms);
        }
    // The least disturbed start: other load on the machine only ever adds to it.
    const double app = best(times[1]);
    const double bare = best(times[0]);
    const double controls = best(times[2]);
    const double ratio = app / bare;
    // Judged unrounded but printed with two decimals: 1.504 reads as 1.50x and still fails the 1.5
    // limit.
    const double controlsRatio = app / controls;
    // This row is for information only. It is printed directly, with dashes for target and
    // verdict, because table() can only write PASS or FAIL.
    std::printf("TABLE\tstart to first frame vs a bare window (best)\t%.0f ms\tbare window %.0f "
                "ms\t%.2fx\t-\t-\n",
                app, bare, ratio);
    table("start to first frame vs a window with Controls (best)",
          QStringLiteral("%1 ms").arg(app, 0, 'f', 0),
          QStringLiteral("with Controls %1 ms").arg(controls, 0, 'f', 0),
          QStringLiteral("%1x").arg(controlsRatio, 0, 'f', 2), "<= 1.5x", controlsRatio <= 1.5);
    return 0;
}

// cpuPercent is a share of one core, while the two hidden states keep plain CPU milliseconds over
// the whole idleMs span.
struct IdleSample {
    double rss = 0;
    double cpuPercent = 0;
    double fps = 0;
    double iconifiedCpuMs = 0;
    double iconifiedFps = 0;
    double unmappedCpuMs = 0;
    double unmappedFps = 0;
};

std::optional<IdleSample> idleRun(X11& x11, const QStringList& command) {
    Child child(command);
    if (!child.firstFrame() || !child.wait(idleSettleMs))
        return std::nullopt;
    IdleSample sample;
    // Takes both counters, waits idleMs and stores the differences. It gives false if the program
    // ended meanwhile, as there is then no process to read from.
    const auto measure = [&](double& cpu, double& fps) {
        const int frames = child.frames();
        const double before = cpuMs(child.pid());
        if (!child.wait(idleMs))
            return false;
        cpu = cpuMs(child.pid()) - before;
        // 600 new frames in 10000 ms are 60 per second.
        fps = double(child.frames() - frames) * 1000.0 / idleMs;
        return true;
    };
    double cpu = 0;
    if (!measure(cpu, sample.fps))
        return std::nullopt;
    // 50 ms of CPU in 10000 ms is 0.5%.
    sample.cpuPercent = cpu / idleMs * 100.0;
    sample.rss = rssMiB(child.pid());
    // Taken while the windows are still mapped, and reused for both hidden states, since windowsOf
    // would no longer find them.
    const std::vector<xcb_window_t> windows = x11.windowsOf(child.pid());
    if (windows.empty()) {
        std::fprintf(stderr, "%s: no window found\n", qPrintable(name(command)));
        return std::nullopt;
    }
    // The plain unmapped state is measured before iconify, because iconify sets properties that
    // nothing here removes again.
    for (const xcb_window_t window : windows)
        x11.unmap(window);
    // One second passes first, so the work of hiding the window is not counted as idle CPU.
    if (!child.wait(settleMs / 2) || !measure(sample.unmappedCpuMs, sample.unmappedFps))
        return std::nullopt;
    for (const xcb_window_t window : windows)
        x11.iconify(window);
    if (!child.wait(settleMs / 2) || !measure(sample.iconifiedCpuMs, sample.iconifiedFps))
        return std::nullopt;
    return sample;
}

int idle(int runs, const QStringList& program, const QStringList& baseline) {
    X11 x11;
    if (!x11.ok()) {
        std::fprintf(stderr, "idle needs an X display\n");
        return 2;
    }
    // Index 0 is the baseline and 1 the program; med relies on this order.
    std::vector<IdleSample> samples[2];
    for (int i = 0; i < runs; ++i)
        for (int which = 0; which < 2; ++which) {
            const QStringList& command = which == 0 ? baseline : program;
            const std::optional<IdleSample> sample = idleRun(x11, command);
            if (!sample) {
                std::fprintf(stderr, "%s: no idle sample\n", qPrintable(name(command)));
                return 2;
            }
            samples[which].push_back(*sample);
            std::printf("  run %d %-24s RSS %6.1f MiB, shown: CPU %5.2f%% %5.1f frames/s; "
                        "unmapped: %4.0f ms CPU %4.1f frames/s; iconified: %4.0f ms CPU %4.1f "
                        "frames/s (each over %d s)\n",
                        i + 1, qPrintable(name(command)), sample->rss, sample->cpuPercent,
                        sample->fps, sample->unmappedCpuMs, sample->unmappedFps,
                        sample->iconifiedCpuMs, sample->iconifiedFps, idleMs / 1000);
        }
    // Each field gets its own median, so the figures in the table may stem from different runs.
    const auto med = [&](int which, double IdleSample::*field) {
        std::vector<double> values;
        for (const IdleSample& s : samples[which])
            values.push_back(s.*field);
        return bench::median(values);
    };
    // Memory is judged by the difference: 130 MiB against 110 MiB is +20 MiB and passes.
    const double appRss = med(1, &IdleSample::rss);
    const double bareRss = med(0, &IdleSample::rss);
    table("memory at idle, RSS (median)", QStringLiteral("%1 MiB").arg(appRss, 0, 'f', 1),
          QStringLiteral("%1 MiB").arg(bareRss, 0, 'f', 1),
          QStringLiteral("+%1 MiB").arg(appRss - bareRss, 0, 'f', 1), "<= +30 MiB",
          appRss - bareRss <= 30);
    // Here the target applies to the program's own CPU; the baseline and the difference are only
    // shown.
    const double appCpu = med(1, &IdleSample::cpuPercent);
    const double bareCpu = med(0, &IdleSample::cpuPercent);
    table("idle CPU, searching, shown (median)", QStringLiteral("%1%").arg(appCpu, 0, 'f', 2),
          QStringLiteral("%1%").arg(bareCpu, 0, 'f', 2),
          QStringLiteral("+%1 pt").arg(appCpu - bareCpu, 0, 'f', 2), "<= 0.1% of a core",
          appCpu <= 0.1);
    // The rate is turned back into a count for the table: 0.2 frames per second over 10 s is 2.
    // Passing takes a median of exactly 0.
    const double appFps = med(1, &IdleSample::fps);
    const double bareFps = med(0, &IdleSample::fps);
    table("frames drawn, searching, shown, 10 s (median)",
          QStringLiteral("%1").arg(appFps * idleMs / 1000, 0, 'f', 0),
          QStringLiteral("%1").arg(bareFps * idleMs / 1000, 0, 'f', 0),
          QStringLiteral("+%1").arg((appFps - bareFps) * idleMs / 1000, 0, 'f', 0), "0",
          appFps == 0);
    // Clock ticks are 10 ms: a single tick in 10 s is scheduling noise, not work.
    const std::pair<const char*, double IdleSample::*> stillStates[] = {
        {"idle CPU, minimized, 10 s (median)", &IdleSample::iconifiedCpuMs},
        {"idle CPU, unmapped, 10 s (median)", &IdleSample::unmappedCpuMs},
    };
    // The same row is built for both hidden states, each reading its own member of IdleSample.
    for (const auto& [figure, field] : stillStates) {
        const double app = med(1, field);
        const double bare = med(0, field);
        table(figure, QStringLiteral("%1 ms").arg(app), QStringLiteral("%1 ms").arg(bare),
              QStringLiteral("+%1 ms").arg(app - bare), "0 (<= 1 tick)", app <= 10);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Needed for the argument list and QProcess. No event loop is run, as Child uses QProcess's
    // blocking waits.
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: %s startup|idle RUNS PROGRAM BASELINE [BASELINE-ARG...]\n",
                     argv[0]);
        return 2;
    }
    // Text that is no number converts to 0, which becomes one run, so the medians and minima have
    // a value.
    const int runs = std::max(1, args[2].toInt());
    const QStringList program{args[3]};
    // Everything from the fourth argument on is the baseline with its own arguments; the program
    // is started without any.
    const QStringList baseline = args.mid(4);
    if (args[1] == QLatin1String("startup"))
        return startup(runs, program, baseline);
    if (args[1] == QLatin1String("idle"))
        return idle(runs, program, baseline);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
