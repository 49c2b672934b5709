/*
 * Builds the rows that the exit-path test runs: each pairs a way to end the intro with the exit
 * status, output, terminal state and sound that must come of it. Small helpers return closures
 * that spoil a data file or the working directory, and others spell the messages expected.
 * ExitPaths collects the rows in order and starts nothing itself. The test later calls a row's
 * Prepare on a fresh copy of the data files, starts the intro, takes the row's steps at their
 * times and compares the outcome.
 */
#include "realtime/exit_paths_table.h"

#include "support/show_support.h"

#include <csignal>
#include <filesystem>
#include <sys/stat.h>

namespace exit_paths {

namespace {

namespace fs = std::filesystem;

// Data-file changes.
std::function<void(const std::string&)> Remove(const std::string& name) {
  // The name is captured by value because the closure runs long after this call has returned.
  // Removing a file that is not there is no error, so a misspelt name would leave the data files
  // whole.
  return [name](const std::string& dir) { fs::remove(dir + "/" + name); };
}
std::function<void(const std::string&)> MakeDirectory(const std::string& name) {
  // The file must go first, since a directory cannot be created over an existing file.
  return [name](const std::string& dir) {
    fs::remove(dir + "/" + name);
    fs::create_directory(dir + "/" + name);
  };
}
// Cuts the file to its first `size` bytes; a size above the file's own would extend it with zeros
// instead.
std::function<void(const std::string&)> Truncate(const std::string& name, uintmax_t size) {
  return [name, size](const std::string& dir) { fs::resize_file(dir + "/" + name, size); };
}
// Root reads a file whatever its mode, so this has an effect only in rows that also set AsNobody.
std::function<void(const std::string&)> Unreadable(const std::string& name) {
  return [name](const std::string& dir) { chmod((dir + "/" + name).c_str(), 0); };
}
// Replaces the content with `size` equal bytes, so that the file still opens and it is the content
// that is refused.
std::function<void(const std::string&)> Garbage(const std::string& name, size_t size) {
  return [name, size](const std::string& dir) {
    WriteBytes(dir + "/" + name, std::vector<uint8_t>(size, 0x5A));
  };
}
// The child enters the directory while still root and only then becomes nobody, so the change of
// directory succeeds and the opening of the files in it fails.
std::function<void(const std::string&)> UnreadableDirectory() {
  return [](const std::string& dir) { chmod(dir.c_str(), 0); };
}

// Standard output is compared exactly, so the full stop and the CR LF count: "002" and "0000:0243"
// give "Runtime error 002 at 0000:0243." and the line end.
std::string RuntimeError(const char* number, const char* at) {
  return std::string("Runtime error ") + number + " at " + at + ".\r\n";
}

// Stops after " in " because CheckRow compares only the beginning of the line; what follows may
// differ from run to run.
std::string OpenFailed(const char* name) {
  return std::string("intro: cannot open the data file ") + name + " in ";
}

} // namespace

// Fields a row leaves out are checked too, at their defaults: exit code 0, nothing on stdout,
// stderr or the terminal, and the sound device never opened. The initializers must keep the order
// of Row's fields.
std::vector<Row> ExitPaths() {
  std::vector<Row> rows;
  auto add = [&](Row row) { rows.push_back(std::move(row)); };
  // Data files that fail before the music has started (the logo) and after (the palette).
  add({.Name = "missing LOGO.GFX",
       .Prepare = Remove("LOGO.GFX"),
       .Code = 2,
       .Stdout = RuntimeError("002", "0000:0243"),
       .StderrLine = OpenFailed("LOGO.GFX")});
  // The same message whatever shows the picture, however soon the show fails.
  add({.Name = "missing LOGO.GFX, in a window",
       .Prepare = Remove("LOGO.GFX"),
       .Window = true,
       .Code = 2,
       .Stdout = RuntimeError("002", "0000:0243"),
       .StderrLine = OpenFailed("LOGO.GFX")});
  // Standard output is the terminal here, so the pipe must stay empty. ReportLine is compared with
  // a screen row and therefore has no line end; the cursor's place on the next row shows that
  // there was one.
  add({.Name = "missing LOGO.GFX, in the terminal",
       .Prepare = Remove("LOGO.GFX"),
       .InTerminal = true,
       .Code = 2,
       .StderrLine = OpenFailed("LOGO.GFX"),
       .Output = Out::Terminal,
       .Terminal = Left::Given,
       .ReportLine = "Runtime error 002 at 0000:0243."});
  add({.Name = "missing intro.pal, in a window",
       .Prepare = Remove("intro.pal"),
       .Window = true,
       .Code = 2,
       .Stdout = RuntimeError("002", "0000:041D"),
       .StderrLine = OpenFailed("intro.pal"),
       .Audio = Sound::Opened});
  add({.Name = "missing intro.pal, in the terminal",
       .Prepare = Remove("intro.pal"),
       .InTerminal = true,
       .Code = 2,
       .StderrLine = OpenFailed("intro.pal"),
       .Output = Out::Terminal,
       .Terminal = Left::Given,
       .ReportLine = "Runtime error 002 at 0000:041D.",
       .Audio = Sound::Opened});
  // The name exists but cannot be opened as a file: code 5 instead of the 2 for a missing file, at
  // the same address.
  add({.Name = "LOGO.GFX is a directory",
       .Prepare = MakeDirectory("LOGO.GFX"),
       .Code = 5,
       .Stdout = RuntimeError("005", "0000:0243"),
       .StderrLine = OpenFailed("LOGO.GFX")});
  // Skipped unless the test runs as root, which it needs to become nobody.
  add({.Name = "unreadable LOGO.GFX",
       .Prepare = Unreadable("LOGO.GFX"),
       .AsNobody = true,
       .Code = 5,
       .Stdout = RuntimeError("005", "0000:0243"),
       .StderrLine = OpenFailed("LOGO.GFX")});
  add({.Name = "unreadable working directory",
       .Prepare = UnreadableDirectory(),
       .AsNobody = true,
       .Code = 5,
       .Stdout = RuntimeError("005", "0000:0243"),
       .StderrLine = OpenFailed("LOGO.GFX")});
  // Needs no Prepare: the child enters an empty directory made for it and removes that directory
  // just before the intro starts.
  add({.Name = "deleted working directory",
       .Cwd = Directory::Deleted,
       .Code = 2,
       .Stdout = RuntimeError("002", "0000:0243"),
       .StderrLine = OpenFailed("LOGO.GFX")});
  add({.Name = "missing intro.pal",
       .Prepare = Remove("intro.pal"),
       .Code = 2,
       .Stdout = RuntimeError("002", "0000:041D"),
       .StderrLine = OpenFailed("intro.pal"),
       .Audio = Sound::Opened});
  // The file opens, so there is no message on stderr, and the error comes from a later address
  // than a failed open (0438, not 041D).
  add({.Name = "intro.pal of 767 bytes",
       .Prepare = Truncate("intro.pal", 767),
       .Code = 100,
       .Stdout = RuntimeError("100", "0000:0438"),
       .Audio = Sound::Opened});
  add({.Name = "intro.pal is a directory",
       .Prepare = MakeDirectory("intro.pal"),
       .Code = 5,
       .Stdout = RuntimeError("005", "0000:041D"),
       .StderrLine = OpenFailed("intro.pal"),
       .Audio = Sound::Opened});
  add({.Name = "unreadable intro.pal",
       .Prepare = Unreadable("intro.pal"),
       .AsNobody = true,
       .Code = 5,
       .Stdout = RuntimeError("005", "0000:041D"),
       .StderrLine = OpenFailed("intro.pal"),
       .Audio = Sound::Opened});
  // Sound-system failures: exit code 0 and the report line.
  // On a terminal the report is left there; to a pipe it is plain text.
  auto sound = [&](std::string name, std::string message, Row row) {
    row.Name = std::move(name);
    // Copied before the terminal fields are set, so the piped row keeps the defaults: output to a
    // pipe and nothing on the terminal. Set earlier, they would be expected of both rows.
    Row piped = row;
    row.Output = Out::Terminal;
    row.Terminal = Left::Report;
    row.ReportLine = "MIDAS Error: " + message;
    // Must come before `row` is moved into the table, as it reads the name from it.
    piped.Name = row.Name + ", stdout a pipe";
    // This report ends in a bare LF, unlike the CR LF of RuntimeError.
    piped.Stdout = "MIDAS Error: " + message + "\n";
    add(std::move(row));
    add(std::move(piped));
  };
  sound("missing music.dat", "File does not exist",
        {.Prepare = Remove("music.dat"),
         .StderrLine = OpenFailed("music.dat"),
         .Audio = Sound::Opened});
  sound("music.dat of 1,083 bytes", "Unexpected end of file",
        {.Prepare = Truncate("music.dat", 1083), .Audio = Sound::Opened});
  sound("music.dat of unknown format", "Unknown module format",
        {.Prepare = Garbage("music.dat", 4096), .Audio = Sound::Opened});
  sound("music.dat is a directory", "Access denied",
        {.Prepare = MakeDirectory("music.dat"),
         .StderrLine = OpenFailed("music.dat"),
         .Audio = Sound::Opened});
  sound("unreadable music.dat", "Access denied",
        {.Prepare = Unreadable("music.dat"),
         .AsNobody = true,
         .StderrLine = OpenFailed("music.dat"),
         .Audio = Sound::Opened});
  // The option is refused before any sound is set up: Audio stays at Never, so no audio file may
  // exist.
  sound("MIDAS=-s0", "Illegal Sound Device", {.Env = {{"MIDAS", "-s0"}}});
  sound("MIDAS=-x", "Unknown option character", {.Env = {{"MIDAS", "-x"}}});
  sound("MIDAS=-ox", "Invalid output mode character", {.Env = {{"MIDAS", "-ox"}}});
  sound("second argument x", "Invalid command line option", {.Args = {"first", "x"}});
  // Signals that end the program, the terminal hanging up, the window closed.
  add({.Name = "SIGTERM while starting",
       .Steps = {SignalAt(100, SIGTERM)},
       .Code = SIGTERM,
       .BySignal = true,
       .Audio = Sound::Maybe});
  // Played asks for at least 44100 * 4 / 2 = 88,200 bytes of sound, which the 3 s before the
  // signal leave room for.
  add({.Name = "SIGTERM in the opening",
       .Steps = {SignalAt(InOpening, SIGTERM)},
       .Code = SIGTERM,
       .BySignal = true,
       .Audio = Sound::Played});
  add({.Name = "SIGHUP in the wipe",
       .Steps = {SignalAt(InWipe, SIGHUP)},
       .Code = SIGHUP,
       .BySignal = true,
       .Audio = Sound::Played});
  add({.Name = "SIGQUIT in the plasma",
       .Steps = {SignalAt(InPlasma, SIGQUIT)},
       .Code = SIGQUIT,
       .BySignal = true,
       .Audio = Sound::Played});
  // With the terminal's master side closed there are no modes or pending input to read. CheckRow
  // skips those checks only when the hang-up is the first step.
  add({.Name = "terminal hung up in the opening",
       .Steps = {HangUpAt(InOpening)},
       .Code = SIGHUP,
       .BySignal = true,
       .Audio = Sound::Played});
  // An exit of the program's own with code 255, not a death by signal, and with nothing on stderr.
  add({.Name = "window closed in the opening",
       .Steps = {CloseWindowAt(InOpening)},
       .Window = true,
       .Code = 255,
       .Audio = Sound::Played});
  // The display lost under the window: the run ends at once, as for a closed window, and says
  // why.
  add({.Name = "window destroyed in the opening",
       .Steps = {DestroyWindowAt(InOpening)},
       .Window = true,
       .Code = 255,
       .StderrLine = "intro: the window was destroyed from outside",
       .Audio = Sound::Played});
  // Has a display of its own because the other window rows run at the same time on a shared one,
  // which this step would take from them.
  add({.Name = "X server gone in the opening",
       .Steps = {KillDisplayAt(InOpening)},
       .Window = true,
       .Code = 255,
       .StderrLine = "intro: lost the connection to the display",
       .Audio = Sound::Played,
       .OwnDisplay = true});
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A window within 150 MB of address space (the sanitizers' shadow memory alone is more).
  add({.Name = "window within ulimit -v 150000",
       .Steps = {SignalAt(InOpening, SIGTERM)},
       .Window = true,
       .Code = SIGTERM,
       .BySignal = true,
       .Audio = Sound::Played,
       .AddressSpace = 150000 * 1024});
#endif
  // The whole show: the normal end, and a break request in each scene, honoured at the end
  // screen (where it also throws away the keys pending).
  // During a still (the 5 s wait from 34.6 s) nothing is drawn: the run ends at once all the
  // same (with the whole show: its time is beside the whole show's rows).
  add({.Name = "window destroyed during a still",
       .Steps = {DestroyWindowAt(InStill)},
       .Window = true,
       .Code = 255,
       .StderrLine = "intro: the window was destroyed from outside",
       .Audio = Sound::Played,
       .WholeShow = true});
  add({.Name = "key at the closing note",
       .Steps = {TypeAt(AtClosingNote, "k")},
       .Output = Out::Terminal,
       .Terminal = Left::EndScreen,
       .Audio = Sound::Played,
       .PendingInput = "k",
       .WholeShow = true});
  // The early key must not be consumed: the run still ends with code 0 and the "k" is left for the
  // shell.
  add({.Name = "key in the opening",
       .Steps = {TypeAt(InOpening, "k")},
       .Output = Out::Terminal,
       .Terminal = Left::EndScreen,
       .Audio = Sound::Played,
       .PendingInput = "k",
       .WholeShow = true});
  // The key comes at 2,500 ms and the break at 3,000 ms. PendingInput stays empty, so the "k" must
  // be gone at the end.
  add({.Name = "break in the opening",
       .Steps = {TypeAt(InOpening - 500, "k"), SignalAt(InOpening, SIGINT)},
       .Code = 255,
       .Output = Out::Terminal,
       .Terminal = Left::Break,
       .Audio = Sound::Played,
       .WholeShow = true});
  add({.Name = "break in the wipe",
       .Steps = {SignalAt(InWipe, SIGINT)},
       .Code = 255,
       .Output = Out::Terminal,
       .Terminal = Left::Break,
       .Audio = Sound::Played,
       .WholeShow = true});
  // The break comes as a byte typed at the terminal, not as a signal sent to the process.
  add({.Name = "Ctrl+C in the plasma",
       .Steps = {TypeAt(InPlasma, "\x03")},
       .Code = 255,
       .Output = Out::Terminal,
       .Terminal = Left::Break,
       .Audio = Sound::Played,
       .WholeShow = true});
  // Here the key follows the break by a second (31,000 ms after 30,000 ms) and must be thrown away
  // as well, since the break takes effect only at the end screen.
  add({.Name = "break in the script",
       .Steps = {SignalAt(InScript, SIGINT), TypeAt(InScript + 1000, "k")},
       .Code = 255,
       .Output = Out::Terminal,
       .Terminal = Left::Break,
       .Audio = Sound::Played,
       .WholeShow = true});
  add({.Name = "break at the closing note",
       .Steps = {SignalAt(AtClosingNote, SIGINT)},
       .Code = 255,
       .Output = Out::Terminal,
       .Terminal = Left::Break,
       .Audio = Sound::Played,
       .WholeShow = true});
  // The same ends with standard output a pipe: the text screen comes there as plain text.
  add({.Name = "key at the closing note, stdout a pipe",
       .Steps = {TypeAt(AtClosingNote, "k")},
       .PlainStdout = Plain::EndScreen,
       .Audio = Sound::Played,
       .PendingInput = "k",
       .WholeShow = true});
  // CheckRow builds the expected text from the captured break screen, one LF after each row and
  // the empty rows at the bottom dropped. The terminal itself must receive nothing.
  add({.Name = "break in the wipe, stdout a pipe",
       .Steps = {SignalAt(InWipe, SIGINT)},
       .Code = 255,
       .PlainStdout = Plain::Break,
       .Audio = Sound::Played,
       .WholeShow = true});
  return rows;
}

} // namespace exit_paths
