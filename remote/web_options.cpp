// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/web_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <sstream>

#include "platform/files.h"

namespace quirel {

namespace {

// Strips blanks, tabs, carriage returns and line feeds at both ends; a string made only of these
// gives an empty string.
std::string Trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Only the three exact lowercase words are accepted; anything else, an empty value included, gives
// nullopt so that the caller can name the bad text.
std::optional<WebMode> ModeOf(const std::string& v) {
  if (v == "off") return WebMode::Off;
  if (v == "local") return WebMode::Local;
  if (v == "network") return WebMode::Network;
  return std::nullopt;
}

// Only one to five decimal digits ever reach stoi, so it cannot throw or overflow; a sign, a blank
// or a hex digit fails the digit check, and "0" or "65536" to "99999" fail the range check after
// it.
std::optional<int> PortOf(const std::string& v) {
  if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int p = std::stoi(v);
  if (p < 1 || p > 65535) return std::nullopt;
  return p;
}

// Exactly 32 lowercase hexadecimal digits; a key written in uppercase is refused, so Web_Key
// replaces it.
bool IsKey(const std::string& k) {
  if (k.size() != 2 * kWebKeyBytes) return false;
  return k.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Sixteen random bytes come as four 32-bit words, and each word's bytes are written lowest first,
// two hex digits a byte, so the result is always 32 characters that IsKey accepts.
std::string NewKey() {
  quint32 words[kWebKeyBytes / 4];
  QRandomGenerator::system()->fillRange(words);
  static const char* hex = "0123456789abcdef";
  std::string k;
  for (const quint32 w : words)
    for (int b = 0; b < 4; ++b) {
      const unsigned byte = (w >> (8 * b)) & 0xFF;
      k += hex[byte >> 4];
      k += hex[byte & 15];
    }
  return k;
}

}  // namespace

const char* WebMode_Text(WebMode mode) {
  switch (mode) {
    case WebMode::Off: return "off";
    case WebMode::Local: return "local";
    case WebMode::Network: return "network";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

// A later line overrides an earlier one, so two "view" lines leave the second; a bad value leaves
// the previous value in place and adds a problem. n counts every line, blank and comment lines
// included, so reported line numbers match the file.
WebSettings Web_Options_Parse(const std::string& text, std::vector<std::string>* problems) {
  WebSettings s;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    // Everything from the first '#' is dropped before trimming: "port = 8081 # lab" reads as 8081.
    const std::string content = Trim(line.substr(0, line.find('#')));
    if (content.empty()) continue;
    const auto eq = content.find('=');
    // A line without '=' is all name with an empty value: "view" alone is reported as a bad view
    // value, "foo" as an unknown setting.
    const std::string name = eq == std::string::npos ? content : Trim(content.substr(0, eq));
    const std::string value = eq == std::string::npos ? std::string() : Trim(content.substr(eq + 1));
    auto bad = [&](const std::string& why) {
      if (problems) problems->push_back(std::string(kWebOptionsFile) + " line " + std::to_string(n) + ": " + why);
    };
    if (name == "view") {
      if (const auto m = ModeOf(value))
        s.mode = *m;
      else
        bad("view is off, local or network, not \"" + value + "\"");
    } else if (name == "port") {
      if (const auto p = PortOf(value))
        s.port = *p;
      else
        bad("port is a number from 1 to 65535, not \"" + value + "\"");
    } else {
      bad("unknown setting \"" + name + "\" (view, port)");
    }
  }
  return s;
}

WebSettings Web_Options_Read(const std::string& folder, std::vector<std::string>* problems) {
  const auto text = platform::ReadFile(folder + kWebOptionsFile);
  // A missing or unreadable file gives the defaults (off, port 8080) and adds no problem.
  if (!text) return {};
  return Web_Options_Parse(*text, problems);
}

// The arguments that remain are kept in order by copying them down to index out; argv[0] is never
// touched.
WebArguments Web_Take_Arguments(int& argc, char** argv) {
  WebArguments a;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string name = arg, value;
    bool inlineValue = false;
    // Only arguments that begin with "--web" are split at '='; any other argument is copied whole,
    // even if it holds '='.
    if (arg.rfind("--web", 0) == 0) {
      const auto eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        inlineValue = true;
      }
    }
    // Without an inline value the next argument is consumed, and i is moved past it so that it is
    // not copied to the rest.
    auto takeValue = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    if (name == "--web") {
      if (!takeValue()) {
        a.error = "--web needs off, local or network";
      } else if (const auto m = ModeOf(value)) {
        a.mode = m;
      } else {
        a.error = "--web takes off, local or network, not " + value;
      }
    } else if (name == "--web-port") {
      if (!takeValue()) {
        a.error = "--web-port needs a port number";
      } else if (const auto p = PortOf(value)) {
        a.port = p;
      } else {
        a.error = "--web-port takes a number from 1 to 65535, not " + value;
      }
    } else if (name == "--web-new-key" && !inlineValue) {
      a.newKey = true;
    } else {
      argv[out++] = argv[i];
    }
    // The first error stops the scan; argc is then left as it was, and the caller is to exit with
    // status 2.
    if (!a.error.empty()) break;
  }
  if (a.error.empty()) {
    argc = out;
    // The list is terminated with null, as the C runtime gives it.
    argv[argc] = nullptr;
  }
  return a;
}

// Each option given on the command line overrides the file's value; newKey comes from the command
// line alone.
WebSettings Web_Settings(WebSettings file, const WebArguments& args) {
  if (args.mode) file.mode = *args.mode;
  if (args.port) file.port = *args.port;
  file.newKey = args.newKey;
  return file;
}

// The checks run in order: renewal asked for, no file, not a regular file, any group or other
// permission bit set or an owner other than the effective user, content that is not a key. Each of
// these sets a reason and falls through to making a new key; only the last branch's success
// returns early.
WebKey Web_Key(const std::string& folder, bool renew) {
  WebKey k;
  const std::string path = folder + kWebKeyFile;
  std::string reason;
  struct stat st {};
  if (renew) {
    reason = "a new key was asked for";
  } else if (::stat(path.c_str(), &st) != 0) {
    reason = "the first key";
  } else if (!S_ISREG(st.st_mode)) {
    reason = path + " is not a file";
  } else if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
    // Others could have read it: the key it holds is given up.
    reason = path + " could be read by others";
  } else {
    // A failed read yields "", which IsKey refuses, so the file is rewritten.
    const std::string text = Trim(platform::ReadFile(path).value_or(""));
    if (IsKey(text)) {
      k.key = text;
      return k;
    }
    reason = path + " holds no key";
  }
  const std::string key = NewKey();
  std::string why;
  // When the write fails, the key stays empty and told stays empty; only problem is set.
  if (!platform::WriteFilePrivate(path, key + "\n", &why)) {
    k.problem = "the web view's key cannot be written: " + why;
    return k;
  }
  k.key = key;
  k.told = "New web view key (" + reason + "): the address to give out has changed";
  return k;
}

}  // namespace quirel
