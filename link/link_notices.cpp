// SPDX-License-Identifier: GPL-3.0-or-later
// How the link tells failures the operator can act on: the program's own
// files (monitor files, configuration file) and refused serial devices.
#include <cstdio>

#include "link/exchange.h"
#include "platform/files.h"

namespace quirel {

namespace {

// Monitor lines are single lines.
std::string OneLine(std::string text) {
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.replace(at, 2, "; ");
  for (auto& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace

void Link::MonAppend(const std::string& path, const std::string& other, const std::string& line) const {
  if (path.empty()) return;
  const auto why = monitors_.Append(path, line);
  const bool dataFolder = path == files_.monfile2 && path != files_.monfile;
  for (MonitorObserver* o : monitorObservers_) o->MonitorLine(dataFolder, line);
  if (!why) return;
  // A monitor file must not stop the instrument's handling: the failure goes
  // to the other monitor file, the traffic log and the error output, once.
  const std::string text = "## Monitor file not written: " + *why;
  NoteFileFailure(text.substr(3));
  if (!other.empty()) monitors_.Append(other, text);
  for (MonitorObserver* o : monitorObservers_) o->MonitorLine(!dataFolder, text);
  if (log_.enabled()) log_.Line(text);
  std::fprintf(stderr, "%s\n", text.c_str());
}

void Link::NoteFileFailure(const std::string& why) const {
  // Each failure is noticed once until its file works again; a bound keeps
  // a folder that comes and goes from filling memory unasked.
  if (fileFailures_.size() < 16) fileFailures_.push_back(why);
}

std::vector<std::string> Link::TakeFileFailures() {
  std::vector<std::string> out;
  out.swap(fileFailures_);
  return out;
}

void Link::Tell_File_Failure(const std::string& heading, const std::string& why, const std::string& title) {
  LogLine(heading + " " + why);
  Mon("## " + heading + " " + OneLine(why));
  ui_.MessageBox(heading + "\r\n\r\n" + why, title, mb::OkOnly | mb::Exclamation);
}

void Link::Open_Refused(const platform::OpenFailure& f) {
  if (f.kind == platform::OpenFailure::None) return;
  Mon("## " + f.device + ": " + f.reason);
  LogLine("## " + f.device + ": " + f.reason);
  for (const auto& r : refused_)
    if (r.device == f.device) return;
  refused_.push_back(f);
}

void Link::Tell_Refused() {
  if (refused_.empty()) return;
  std::string text;
  for (const auto& f : refused_) text += (text.empty() ? "" : "\r\n\r\n") + platform::OpenFailureText(f);
  ui_.MessageBox(text, "Communication port", mb::OkOnly | mb::Exclamation);
}

}  // namespace quirel
