// SPDX-License-Identifier: GPL-3.0-or-later
// MsgBox_Custom: a modal question that answers itself with its default
// button after a time-out, with button captions of its own. An operator who
// walks away must never hold up a running measurement.
//
// Each box owns its time-out: the timer lives and dies with the box, so a box
// opened while another is showing (a run's STOP question over the exit
// question) answers only itself, and a timer never outlives its box.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace quirel {

// Everything a caller may pass; the defaults are what every caller here uses.
struct MsgBoxRequest {
  std::string prompt;
  int style = 0;          // buttons + icon + default-button flag (link_ui.h, namespace mb)
  std::string title;
  int timeoutSec = 0;     // 0 or less: no time-out
  int x = -1, y = -1;     // -1, -1: the system's placement
  std::string checkCaption;  // empty: no check box
  std::string newCaptions;   // comma-separated, same length as oldCaptions
  std::string oldCaptions;
};

// The one call the rest of the program makes. owner may be null (the active
// window is used). *checkState receives the check box state (1 ticked) when a
// check box was asked for.
int MsgBox_Custom(QWidget* owner, const std::string& prompt, int style, const std::string& title, int timeoutSec,
                  int x = -1, int y = -1, const std::string& checkCaption = "", int* checkState = nullptr,
                  int buttons = 0, const std::string& newCaptions = "", const std::string& oldCaptions = "");
int MsgBox_Custom(QWidget* owner, const MsgBoxRequest& request, int* checkState = nullptr);

// Comma-separated caption list; an empty text gives an empty list.
std::vector<std::string> Split_Captions(const std::string& list);

// The answers of a style's buttons, in the order shown (mb::Yes, mb::No...).
std::vector<int> Style_Buttons(int style);
// The answer of the default button of a style.
int Style_Default(int style);
// The caption the box draws for an answer before any replacement.
std::string Standard_Caption(int answer);

// How a box arms its time-out: call fire() once after ms milliseconds, unless
// owner (the box) has gone by then. The default uses a precise Qt timer;
// tests replace it to run time-outs without waiting.
using TimeoutArmer = std::function<void(QObject* owner, int ms, std::function<void()> fire)>;
void SetMsgBoxTimeoutArmer(TimeoutArmer armer);  // empty: back to the default

}  // namespace quirel
