// SPDX-License-Identifier: GPL-3.0-or-later
// quirel-sim: the QXK1 bridge with its TQ4 unit behind a pseudo-terminal.
// Prints "PTY <slave path>" first, then answers control lines on stdin with
// one line each on stdout. Waits in poll(): an idle simulator uses no CPU.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "sim/sim_instrument.h"

namespace {

using quirel::sim::FaultRule;
using quirel::sim::Instrument;
using quirel::sim::ParseFaultRule;
using quirel::sim::SimConfig;
using quirel::sim::Specimen;

// Printed verbatim by --help, after which the program exits with status 0. ParseArgs never reads
// this text, so a new option or a changed default has to be added both here and in ParseArgs.
const char kUsage[] = R"(Usage: quirel-sim [options]

Simulates the QXK1 susceptibility bridge with its TQ4 temperature unit on a
pseudo-terminal. The first line on stdout is "PTY <slave device path>".

Options:
  --link <path>          also make a symlink <path> to the slave (replaces a
                         stale one; removed at exit)
  --time-scale <S>       simulated seconds per real second (default 1)
  --unit furnace|cryostat  unit fitted in the TQ4 (default furnace)
  --active               temperature unit already activated (default: it
                         answers "T", "H", Chr(1) with an error until "^")
  --variant FB|FA|B|A|xx firmware variant (default FB; B and A are
                         single-frequency instruments, xx is illegal)
  --factory <digit|x>    factory-set digit after "IN" (default 1)
  --fw-date "DD Mon YYYY"  firmware date (default "20 Nov 2008", code 733270)
  --old-firmware         firmware date "07 Jul 2006" (code 732407): no
                         checksum word after the bulk stream
  --max-fields <a,b,c>   maximum fields in A/m for F1,F2,F3 (default 710,355,220)
  --id-short             identify as "** U/D DISABLE    " instead of
                         "** Up/Down DISABLE"
  --specimen magnetite|empty|standard  what sits in the holder (default magnetite)
  --k0 <SI>              magnetite susceptibility at room temperature (1e-3)
  --standard <SI>        calibration standard susceptibility (default 0.1)
  --gain <g1[,g2,g3]>    true bridge gain per frequency (default the nominal
                         gain of the factory set: 2.8,0.25,0.65 or 3.5,0.6,0.9)
  --gain-drift <r>       relative gain change per simulated hour (default 0)
  --water <l/min>        cooling-water flow (default 1.2)
  --room <degC>          room and water temperature (default 22)
  --cryo-start <degC>    cryostat start temperature (default -192)
  --temp <degC>          start temperature of the specimen (overrides both)
  --tref <raw>           sensor offset in tenths of an ohm (default 16)
  --noise <factor>       noise factor, 0 = noiseless (default 1)
  --seed <n>             random seed (default 1)
  --lf                   end replies with LF only (default CR LF)
  --fault <rule>         add a fault rule (repeatable; syntax below)
  --faults <file>        add the fault rules of a file, one per line; '#'
                         starts a comment
  --verbose              log the traffic on stderr
  --help                 this text

Fault rules:   [after <n> <cmd>] <fault>[:<arg>] [once|always]
  <n> commands of kind <cmd> pass untouched, the next one gets the fault;
  "once" (default) fires one time, "always" stays. <cmd> is a command
  character (K T z F H ^ | u d a M R ...), chrN for a control character
  (chr1 heating check, chr6 frequency, chr16 firmware, chr23 water), "any",
  or "-" for the fault's own command (given in brackets below).
  silence [any]          no reply
  noterm [any]           reply without line feed
  illegal [any]          reply "** ILLEGAL REPLY" (tag not known)
  error [any]            "##" error reply fitting the command
  slow:<s> [any]         first byte <s> real seconds late (default 26)
  late-lf:<s> [any]      line feed <s> real seconds after the text (default 3.5)
  gone [any]             close the pseudo-terminal and exit
  badsum [K]             checksum word off by one
  abort [K]              abort word (80 00) at 30 %, then "## BAD BULK ABORTED"
  overflow-free [K]      overflow word (7F FF) at 10 % (free coil), then a
                         new range word and a two-block stream
  overflow-specimen [K]  overflow word at 50 % (specimen), then the same
  overflow-search [K]    overflow word at 50 % (specimen), then one range
                         word 7F FF (searching) before the new range word
  stall [K]              the stream stops at 50 %
  sensor-open [T]        "T" reads 99999 (open sensor)
  sensor-short [T]       "T" reads 12 (shorted sensor)
  water-none [chr23]     water flow 0.00 l/min
  water-low [chr23]      water flow 0.30 l/min
  noheat [H]             heater open: no current, no heating, until the next
                         "H" (once) or for good (always)
  unit-mismatch [^]      "^" reports the other unit than the one fitted
  unit-none [^]          "^" answers "** TQ NO UNIT FOUND"
  opto [u]               "u"/"d" answer "## BAD OPTO SENSOR" at once
  motor [u,d]            the holder does not move: "## BAD MOTOR" after a
                         full travel time (a stop with Chr(27) cancels it)

Control lines on stdin (one answer line each: "ok [value]" or "error ..."):
  ping                          ok
  get heat                      last heating command received ("H000", or none)
  get temp | raw                specimen temperature degC | sensor raw value
  get field | freq | range      field A/m | frequency index | range (0 = search)
  get unit | active | updown    furnace/cryostat | unit active 0/1 | up/down 0/1
  get holder                    holder position, 0 up .. 1 down
  get gain | k | kim            true gain | in-phase | out-of-phase SI now
  get water | heater            flow l/min | "V A W" of the heater
  get time | fwdate             simulated seconds | firmware date code
  get last                      last command (control bytes as <n>)
  get count <cmd>               how many commands of that kind arrived
  get faults                    the fault rules, each in [brackets]
  set temp <degC>               force the temperature (nitrogen cooling)
  set unit furnace|cryostat     swap the unit (operator's hardware change)
  set specimen magnetite|empty|standard
  set gain [<freq>] <g>         true gain from now on (drift continues)
  set water <l/min>             cooling-water flow
  set time-scale <S>            change the time scale
  fault <rule>                  add a fault rule
  clear faults                  remove every fault rule
  quit                          exit (the symlink is removed)
)";

// Self-pipe for signals: OnSignal writes one byte to the write end, and the main loop polls the
// read end beside the port and stdin, so a signal wakes poll() and leaves the loop through the
// normal cleanup path. Both ends stay -1 until main calls pipe().
int gSignalPipe[2] = {-1, -1};

// Does nothing but write(), which is async-signal-safe. The result is ignored because one byte is
// enough to make the read end readable; if earlier bytes are still unread, the pipe is already
// readable anyway.
void OnSignal(int) {
  const char b = 's';
  [[maybe_unused]] auto n = write(gSignalPipe[1], &b, 1);
}

// Monotonic seconds from the steady clock, so a wall-clock change cannot shift the pacing. This is
// the time base that Instrument expects for realNow in advance() and nextWake().
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Every usage and setup error goes through here and ends with exit status 2.
[[noreturn]] void Fail(const std::string& msg) {
  std::fprintf(stderr, "quirel-sim: %s\n", msg.c_str());
  std::exit(2);
}

// The end-pointer check rejects trailing text: "1.5x" fails, and so does the empty string.
// isfinite rejects "inf" and "nan", which strtod would otherwise accept.
double Number(const std::string& opt, const std::string& v) {
  char* end = nullptr;
  const double d = std::strtod(v.c_str(), &end);
  if (v.empty() || *end != '\0' || !std::isfinite(d)) Fail("bad number for " + opt + ": " + v);
  return d;
}

// Parses dates like "20 Nov 2008" into day 20, month 11, year 2008. %3s takes at most three
// letters, so "20 November 2008" leaves "ember" for %d, sscanf returns 2, and the date is refused.
// Month names are case-sensitive, and the day is only checked to be 1..31, whatever the month. On
// false, cfg is left as it was.
bool ParseDate(const std::string& s, SimConfig* cfg) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int d = 0, y = 0;
  char mon[4] = {};
  if (std::sscanf(s.c_str(), "%d %3s %d", &d, mon, &y) != 3) return false;
  for (int m = 0; m < 12; ++m) {
    if (std::strcmp(mon, months[m]) == 0 && d >= 1 && d <= 31 && y >= 1000 && y <= 9999) {
      cfg->fwDay = d;
      cfg->fwMonth = m + 1;
      cfg->fwYear = y;
      return true;
    }
  }
  return false;
}

// A rule that does not parse ends the program, with the source in front of the message, e.g.
// "--fault: ..." or "rules.txt:3: ...".
void AddRule(SimConfig* cfg, const std::string& text, const std::string& where) {
  std::string err;
  auto r = ParseFaultRule(text, &err);
  if (!r) Fail(where + ": " + err);
  cfg->faults.push_back(*r);
}

// Options are applied left to right, so a later option overrides an earlier one: "--old-firmware
// --fw-date ..." ends with the second date. Fault rules from --fault and --faults pile up in
// command-line order.
SimConfig ParseArgs(int argc, char** argv, std::string* link, bool* verbose) {
  SimConfig cfg;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument as this option's value by advancing i, so the outer loop skips
    // it. It fails when the option is the last argument.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail("missing value for " + a);
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--link") {
      *link = value();
    } else if (a == "--time-scale") {
      cfg.timeScale = Number(a, value());
      // A zero or negative scale would stop or reverse simulated time, so only positive values
      // pass.
      if (cfg.timeScale <= 0) Fail("--time-scale must be positive");
    } else if (a == "--unit") {
      const std::string v = value();
      if (v != "furnace" && v != "cryostat") Fail("--unit furnace|cryostat");
      cfg.furnace = v == "furnace";
    } else if (a == "--active") {
      cfg.activeAtStart = true;
    } else if (a == "--variant") {
      std::string v = value();
      if (v != "FB" && v != "FA" && v != "B" && v != "A" && v != "xx") Fail("--variant FB|FA|B|A|xx");
      // Pads single-letter variants to two characters: "B" becomes "B ", the form the config's
      // variant field uses.
      v.resize(2, ' ');
      cfg.variant = v;
    } else if (a == "--factory") {
      const std::string v = value();
      // The cast to unsigned char keeps isdigit defined for bytes above 127.
      if (v.size() != 1 || !(std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == 'x')) {
        Fail("--factory takes one digit or x");
      }
      cfg.factory = v[0];
    } else if (a == "--fw-date") {
      if (!ParseDate(value(), &cfg)) Fail("--fw-date \"DD Mon YYYY\"");
    } else if (a == "--old-firmware") {
      // Firmware code 7 + 30*7 + 365*2006 = 732407, one below kChecksumFirmware (732408), so the
      // bulk stream goes without its checksum word. The default 20 Nov 2008 gives 733270.
      cfg.fwDay = 7;
      cfg.fwMonth = 7;
      cfg.fwYear = 2006;
    } else if (a == "--max-fields") {
      const std::string v = value();
      // All three values are required. Fields that sscanf already wrote before a mismatch do not
      // matter, because Fail exits.
      if (std::sscanf(v.c_str(), "%d,%d,%d", &cfg.maxField[0], &cfg.maxField[1],
                      &cfg.maxField[2]) != 3) {
        Fail("--max-fields a,b,c");
      }
    } else if (a == "--id-short") {
      cfg.idShort = true;
    } else if (a == "--specimen") {
      const std::string v = value();
      if (v == "magnetite") cfg.specimen = Specimen::Magnetite;
      else if (v == "empty") cfg.specimen = Specimen::Empty;
      else if (v == "standard") cfg.specimen = Specimen::Standard;
      else Fail("--specimen magnetite|empty|standard");
    } else if (a == "--k0") {
      cfg.physics.k0 = Number(a, value());
    } else if (a == "--standard") {
      cfg.physics.standardK = Number(a, value());
    } else if (a == "--gain") {
      const std::string v = value();
      // One value sets only gain[0] and leaves the other two at 0, which the config treats as the
      // nominal gain for the factory set. Two values (n == 2) are refused.
      const int n = std::sscanf(v.c_str(), "%lf,%lf,%lf", &cfg.gain[0], &cfg.gain[1], &cfg.gain[2]);
      if (n != 1 && n != 3) Fail("--gain g1 or g1,g2,g3");
    } else if (a == "--gain-drift") {
      cfg.gainDrift = Number(a, value());
    } else if (a == "--water") {
      cfg.physics.water = Number(a, value());
    } else if (a == "--room") {
      cfg.physics.room = Number(a, value());
    } else if (a == "--cryo-start") {
      cfg.physics.cryoStart = Number(a, value());
    } else if (a == "--temp") {
      cfg.startTemp = Number(a, value());
    } else if (a == "--tref") {
      cfg.tref = Number(a, value());
    } else if (a == "--noise") {
      cfg.noise = Number(a, value());
    } else if (a == "--seed") {
      // Goes through Number, so "1e3" is read as seed 1000.
      cfg.seed = static_cast<unsigned>(Number(a, value()));
    } else if (a == "--lf") {
      cfg.crlf = false;
    } else if (a == "--fault") {
      AddRule(&cfg, value(), "--fault");
    } else if (a == "--faults") {
      const std::string path = value();
      // In a rules file, '#' cuts the rest of the line, and blank or whitespace-only lines (CR
      // included) are skipped. Error positions count every physical line, comments included.
      std::ifstream in(path);
      if (!in) Fail("cannot read " + path);
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        AddRule(&cfg, line, path + ":" + std::to_string(n));
      }
    } else if (a == "--verbose") {
      *verbose = true;
    } else {
      Fail("unknown option " + a + " (see --help)");
    }
  }
  return cfg;
}

// cfmakeraw turns off echo, canonical line editing and byte translation, so CR, LF and binary bulk
// bytes pass through unchanged. The 9600 baud speed is stored in the terminal settings.
bool SetRaw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string link;
  bool verbose = false;
  const SimConfig cfg = ParseArgs(argc, argv, &link, &verbose);

  int master = -1;
  int slave = -1;
  char name[256] = {};
  // openpty writes the slave's device path into name; this path is printed and used for the
  // symlink.
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) Fail(std::string("openpty: ") + std::strerror(errno));
  // Raw both ways: the bulk stream is binary, and nothing may be echoed.
  if (!SetRaw(master) || !SetRaw(slave)) Fail(std::string("termios: ") + std::strerror(errno));
  // The slave stays open here so the master never sees a hang-up while the
  // program closes and reopens the port.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  if (!link.empty()) {
    // Removes any earlier link first so symlink() can replace a stale one. A failed unlink, e.g.
    // when nothing is there, is ignored.
    unlink(link.c_str());
    if (symlink(name, link.c_str()) != 0) Fail("symlink " + link + ": " + std::strerror(errno));
  }
  // Removes the symlink. It runs on quit, on a signal and on the gone fault, but not inside Fail.
  auto cleanup = [&]() {
    if (!link.empty()) unlink(link.c_str());
  };

  if (pipe(gSignalPipe) != 0) Fail("pipe");
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // With SIGPIPE ignored, writing to a closed stdout makes the write fail instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // This must be the first stdout line, and it is flushed at once because stdout is fully buffered
  // when a controller reads it through a pipe.
  std::printf("PTY %s\n", name);
  std::fflush(stdout);

  Instrument inst(cfg, Now());
  std::string pendingOut;
  std::string stdinBuf;
  bool stdinOpen = true;
  int exitCode = 0;

  // Each pass collects the output that has fallen due, writes what the port takes, sleeps in
  // poll() until input or the next due time, and then hands input to the instrument. Reply pacing
  // comes from Instrument's schedule, not from this loop.
  for (;;) {
    inst.advance(Now());
    pendingOut += inst.takeOutput();
    if (verbose) {
      for (const auto& l : inst.takeLog()) std::fprintf(stderr, "sim %s\n", l.c_str());
    } else {
      // The log is drained even without --verbose so it does not keep growing.
      inst.takeLog();
    }
    // Closing both ends ends the port for its users. The exit status is 0 because the fault was
    // requested.
    if (inst.goneRequested()) {
      std::fprintf(stderr, "quirel-sim: device gone (fault)\n");
      close(slave);
      close(master);
      cleanup();
      return 0;
    }
    if (inst.quitRequested()) break;

    while (!pendingOut.empty()) {
      const ssize_t n = write(master, pendingOut.data(), pendingOut.size());
      if (n > 0) {
        pendingOut.erase(0, static_cast<std::size_t>(n));
      } else {
        // Bytes already written are erased from pendingOut, and the rest stays for the next pass,
        // when poll reports POLLOUT.
        break;  // EAGAIN: wait for POLLOUT
      }
    }

    pollfd fds[3];
    nfds_t nf = 0;
    // POLLOUT is asked for only while bytes are waiting; a master that can always take writes
    // would otherwise make poll() return at once on every pass.
    fds[nf++] = {master, static_cast<short>(POLLIN | (pendingOut.empty() ? 0 : POLLOUT)), 0};
    fds[nf++] = {gSignalPipe[0], POLLIN, 0};
    if (stdinOpen) fds[nf++] = {STDIN_FILENO, POLLIN, 0};

    int timeout = -1;
    const double wake = inst.nextWake();
    if (std::isfinite(wake)) {
      // Rounds up so poll() does not wake a fraction of a millisecond early: a wake 2.3 ms ahead
      // gives 3 ms. The clamp turns an overdue wake into 0 and caps the wait at one hour. An idle
      // instrument (infinite wake) keeps the -1 timeout and waits without limit.
      const double ms = std::ceil((wake - Now()) * 1000.0);
      timeout = static_cast<int>(std::clamp(ms, 0.0, 3600000.0));
    }
    const int rc = poll(fds, nf, timeout);
    if (rc < 0) {
      // A signal that interrupts poll() has already put its byte in the pipe, so the next poll()
      // sees it.
      if (errno == EINTR) continue;
      Fail(std::string("poll: ") + std::strerror(errno));
    }
    // Advancing again here gives incoming bytes the time they actually arrived, not the time the
    // loop went to sleep.
    inst.advance(Now());
    // A signal ends the loop before the port is read, so any bytes still waiting on it are not
    // processed.
    if (fds[1].revents & POLLIN) break;
    if (fds[0].revents & POLLIN) {
      char buf[512];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) inst.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    // POLLHUP and POLLERR also lead to a read, so that a closed stdin shows up as a read of 0 or
    // less.
    if (stdinOpen && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[512];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) {
        // After stdin closes, the loop stops polling it and keeps running until a signal, quit or
        // the gone fault.
        stdinOpen = false;  // no controller: keep serving the port
      } else {
        stdinBuf.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        // Splits complete lines out of stdinBuf. A partial line stays in the buffer until its
        // newline arrives, a trailing CR is dropped so CR LF input works, and blank lines get no
        // answer.
        while ((nl = stdinBuf.find('\n')) != std::string::npos) {
          std::string line = stdinBuf.substr(0, nl);
          stdinBuf.erase(0, nl + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (line.find_first_not_of(" \t") == std::string::npos) continue;
          const std::string answer = inst.control(line);
          // Each answer is flushed at once so a controller waiting for it through a pipe gets it
          // immediately.
          std::printf("%s\n", answer.c_str());
          std::fflush(stdout);
        }
      }
    }
  }
  // Reached after the quit control line or a signal. It closes both ends, removes the symlink and
  // exits 0.
  close(slave);
  close(master);
  cleanup();
  return exitCode;
}
