// SPDX-License-Identifier: GPL-3.0-or-later
// How the web view is turned on: its options file in the program folder
// (Quirel.web), the command line (--web, --web-port, --web-new-key) and the
// key that the laboratory network's requests must carry (Quirel.webkey,
// readable by its owner alone). Quirel.sav is not touched.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quirel {

enum class WebMode { Off, Local, Network };

const char* WebMode_Text(WebMode mode);  // "off", "local", "network"

inline constexpr int kWebDefaultPort = 8080;
inline constexpr const char* kWebOptionsFile = "Quirel.web";
inline constexpr const char* kWebKeyFile = "Quirel.webkey";
// 128 bits, as 32 lowercase hexadecimal digits.
inline constexpr int kWebKeyBytes = 16;

struct WebSettings {
  WebMode mode = WebMode::Off;
  int port = kWebDefaultPort;
  bool newKey = false;  // make a new key before serving (network mode)
};

// The options file: "view = off|local|network" and "port = N", one a line;
// "#" starts a comment. Lines it does not understand are named in problems
// and left out; a missing file leaves the view off.
WebSettings Web_Options_Parse(const std::string& text, std::vector<std::string>* problems);
WebSettings Web_Options_Read(const std::string& folder, std::vector<std::string>* problems);

// The web view's options on the command line, taken out of argv so that the
// rest goes on as before (Qt's options, curve files):
//   --web off|local|network   --web-port N   --web-new-key
// Each also as --opt=value. error: the usage problem (exit status 2).
struct WebArguments {
  std::optional<WebMode> mode;
  std::optional<int> port;
  bool newKey = false;
  std::string error;
};
WebArguments Web_Take_Arguments(int& argc, char** argv);

// The command line over the file.
WebSettings Web_Settings(WebSettings file, const WebArguments& args);

// The key for network mode from the key file: made (random, from the
// system's generator) when there is none, when renew asks for a new one, or
// when the file is unusable (readable by others, not a key); then written
// with mode 0600. told: what the operator should hear (a new key was made,
// and why). Empty key with problem set when no key can be had.
struct WebKey {
  std::string key;
  std::string told;
  std::string problem;
};
WebKey Web_Key(const std::string& folder, bool renew);

}  // namespace quirel
