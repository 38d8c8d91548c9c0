/*
 * Runs pulseaudio, pactl and pacat as child processes whose files lie below one temporary folder.
 * start launches the daemon and polls until its socket exists and pactl gets an answer; pactl and
 * playTone then reach it through the address derived from that folder. The free functions do the
 * process work: spawnProcess forks, waitForExit polls and reaps, endProcess signals. The server
 * object keeps the process ids of the daemon and the players, and its destructor ends them before
 * it deletes the folder they use.
 */
#pragma once

// A private PulseAudio server for tests: its own runtime, state and config
// folders in a temporary directory, two null sinks and a native-protocol
// socket without authentication. Nothing of a user session is touched.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumavera::test
{

/** Runs a program with the given environment; stdout and stderr go to
    logPath. The child dies with the test. Returns its process id or -1. */
inline pid_t spawnProcess (const std::vector<std::string>& args,
                           const std::vector<std::string>& env,
                           const std::string& logPath)
{
    // Both arrays are filled before the fork, because a child of a process with several threads
    // should not allocate memory before exec. They only point into args and env, and each needs a
    // closing null pointer. args must hold at least the program's path.
    std::vector<char*> argv, envp;

    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    for (const auto& e : env)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();

    if (pid == 0)
    {
        // The death signal survives exec, but it is tied to the thread that forked: if that thread
        // ends, the child is killed too.
        prctl (PR_SET_PDEATHSIG, SIGKILL);

        // The parent may have died before prctl took effect, and then no signal would ever come. A
        // changed parent id reveals this.
        if (getppid() != parent)
            _exit (127);

        const int log = ::open (logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);

        if (log >= 0)
        {
            dup2 (log, 1);
            dup2 (log, 2);
        }

        const int nothing = ::open ("/dev/null", O_RDONLY);
        if (nothing >= 0)
            dup2 (nothing, 0);

        // execve returns only on failure. _exit then leaves without running the test's exit
        // handlers or flushing its copied buffers. The caller still receives a valid process id
        // and learns of the failure only from exit code 127.
        execve (argv[0], argv.data(), envp.data());
        _exit (127);
    }

    return pid;
}

/** Waits for a child to end; false after timeoutMs. */
inline bool waitForExit (pid_t pid, int timeoutMs, int* exitCode = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        int status = 0;
        // With WNOHANG the result is 0 while the child runs, its id once it has ended and been
        // reaped, and -1 on an error. The poll comes before the deadline check, so a timeout of 0
        // still notices a child that is already gone.
        const pid_t r = waitpid (pid, &status, WNOHANG);

        if (r == pid)
        {
            // A child killed by a signal has no exit code and is reported as -1.
            if (exitCode != nullptr)
                *exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            return true;
        }

        // An error, such as a child that was reaped earlier, counts as ended, but exitCode keeps
        // its old value.
        if (r < 0 || std::chrono::steady_clock::now() > deadline)
            return r < 0;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

/** Ends a child by its process id: SIGTERM, then SIGKILL. */
inline void endProcess (pid_t pid)
{
    // kill gives 0 and negative ids a wider meaning, such as a whole process group, so an id of a
    // child that never started must not get through.
    if (pid <= 0)
        return;

    // A stopped process would leave SIGTERM pending, so a paused server has to be woken first.
    kill (pid, SIGCONT);
    kill (pid, SIGTERM);

    if (! waitForExit (pid, 3000))
    {
        kill (pid, SIGKILL);
        waitForExit (pid, 3000);
    }
}

inline std::string findProgram (const std::string& name)
{
    // Looks in fixed folders and not in PATH. The result is empty if none holds an executable of
    // that name.
    for (const char* dir : { "/usr/bin", "/bin", "/usr/local/bin" })
    {
        const std::string path = std::string (dir) + "/" + name;

        if (access (path.c_str(), X_OK) == 0)
            return path;
    }

    return {};
}

class PulseTestServer
{
public:
    static constexpr const char* sinkA = "lumavera_a";   // 44.1 kHz, the default
    static constexpr const char* sinkB = "lumavera_b";   // 48 kHz

    PulseTestServer()
    {
        char pattern[] = "/tmp/lvpulse.XXXXXX";

        if (mkdtemp (pattern) != nullptr)
            dir = pattern;

        // mkdir makes one level at a time, so /run has to come before /run/pulse.
        for (const char* sub : { "/run", "/run/pulse", "/config", "/state", "/home" })
            mkdir ((dir + sub).c_str(), 0700);
    }

    ~PulseTestServer()
    {
        stop();

        for (auto pid : players)
            endProcess (pid);

        if (! dir.empty())
        {
            // With an error code remove_all reports trouble without throwing, which a destructor
            // must not let out.
            std::error_code ignored;
            std::filesystem::remove_all (dir, ignored);
        }
    }

    std::string address() const { return "unix:" + dir + "/native"; }
    const std::string& folder() const { return dir; }
    pid_t processId() const { return serverPid; }

    /** Starts the server and waits until it answers. On failure returns
        false with the reason and the server's log in why. */
    bool start (std::string& why)
    {
        const auto program = findProgram ("pulseaudio");

        if (program.empty() || dir.empty())
        {
            why = program.empty() ? "pulseaudio is not installed" : "no temporary folder";
            return false;
        }

        // -n skips the default script, so the daemon starts with just the modules loaded here. The
        // socket path has to match address().
        const std::vector<std::string> args {
            program,
            "--daemonize=no", "--system=false", "-n",
            "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=false",
            "--realtime=false", "--high-priority=false", "--disable-shm=true",
            "--log-target=stderr", "--log-level=warning",
            std::string ("--load=module-null-sink sink_name=") + sinkA + " rate=44100 channels=2",
            std::string ("--load=module-null-sink sink_name=") + sinkB + " rate=48000 channels=2",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + dir + "/native"
        };

        serverPid = spawnProcess (args, environment(), dir + "/server.log");

        if (serverPid <= 0)
        {
            why = "could not run pulseaudio";
            return false;
        }

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (15);

        while (std::chrono::steady_clock::now() < deadline)
        {
            // A timeout of 0 makes this a quick look that also reaps a daemon that has quit. Its
            // id is then dropped, as the system may give the number to another process.
            if (waitForExit (serverPid, 0))
            {
                serverPid = -1;
                why = "pulseaudio ended at once:\n" + readLog();
                return false;
            }

            struct stat st {};
            // The socket file can appear before the server answers, so pactl has to succeed as
            // well. The deadline is checked only between rounds, and one pactl call may take up to
            // 10 seconds of its own.
            if (stat ((dir + "/native").c_str(), &st) == 0 && pactl ({ "info" }) == 0)
                return pactl ({ "set-default-sink", sinkA }) == 0;

            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        why = "pulseaudio did not answer:\n" + readLog();
        stop();
        return false;
    }

    void stop()
    {
        // Can be called again, as the destructor does: an id of -1 makes endProcess return at
        // once. Players are left for the destructor.
        endProcess (serverPid);
        serverPid = -1;
    }

    // SIGSTOP cannot be caught, so the server falls silent while its socket and connections stay
    // open.
    void pause() const { kill (serverPid, SIGSTOP); }
    void resume() const { kill (serverPid, SIGCONT); }

    /** Runs pactl against this server; its exit code. */
    int pactl (const std::vector<std::string>& args, std::string* output = nullptr) const
    {
        std::vector<std::string> all { findProgram ("pactl"), "--server=" + address() };
        all.insert (all.end(), args.begin(), args.end());

        const auto outPath = dir + "/pactl.out";
        // spawnProcess appends to its log, so the output of the previous call has to go first. All
        // calls share this one file and must not overlap.
        unlink (outPath.c_str());
        const pid_t pid = spawnProcess (all, environment(), outPath);
        int code = -1;

        // -1 stands for a failed fork, a timeout or death by a signal. After a failed fork or a
        // timeout, output is left untouched.
        if (pid <= 0 || ! waitForExit (pid, 10000, &code))
        {
            if (pid > 0)
                endProcess (pid);
            return -1;
        }

        if (output != nullptr)
        {
            std::ifstream in (outPath);
            std::stringstream s;
            s << in.rdbuf();
            *output = s.str();
        }

        return code;
    }

    /** Writes seconds of a stereo float sine at 44.1 kHz and plays it with
        pacat, into the default sink or the named one. */
    pid_t playTone (double frequency, float amplitude, double seconds, const std::string& sink = {})
    {
        const auto path = dir + "/tone" + std::to_string (players.size()) + ".raw";
        {
            // The inner scope closes the stream, so the whole tone is on disk before pacat opens
            // it. 20 seconds make 882000 frames of 8 bytes, about 7 MB.
            std::ofstream out (path, std::ios::binary);
            const int frames = static_cast<int> (seconds * 44100.0);
            std::vector<float> frame (2);

            for (int i = 0; i < frames; ++i)
            {
                const auto v = amplitude * static_cast<float> (std::sin (2.0 * 3.141592653589793 * frequency * i / 44100.0));
                frame[0] = frame[1] = v;
                out.write (reinterpret_cast<const char*> (frame.data()), sizeof (float) * 2);
            }
        }

        std::vector<std::string> args { findProgram ("pacat"), "--server=" + address(), "--playback",
                                        "--raw", "--format=float32le", "--rate=44100", "--channels=2",
                                        "--latency-msec=50" };

        if (! sink.empty())
            args.push_back ("--device=" + sink);

        args.push_back (path);
        const pid_t pid = spawnProcess (args, environment(), dir + "/pacat.log");
        players.push_back (pid);
        return pid;
    }

    std::string readLog() const
    {
        std::ifstream in (dir + "/server.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::vector<std::string> environment() const
    {
        // This list replaces the inherited environment, so of the test's own variables only PATH
        // is passed on.
        std::vector<std::string> env {
            "HOME=" + dir + "/home",
            "XDG_RUNTIME_DIR=" + dir + "/run",
            "PULSE_RUNTIME_PATH=" + dir + "/run/pulse",
            "XDG_CONFIG_HOME=" + dir + "/config",
            "XDG_STATE_HOME=" + dir + "/state",
            "PULSE_STATE_PATH=" + dir + "/state",
            "PULSE_SERVER=" + address(),
            "LANG=C"
        };

        if (const char* path = std::getenv ("PATH"))
            env.push_back (std::string ("PATH=") + path);

        return env;
    }

    std::string dir;
    pid_t serverPid = -1;
    // Entries stay until the destructor runs, and their number names the next file: tone0.raw,
    // then tone1.raw.
    std::vector<pid_t> players;
};

} // namespace lumavera::test
