// SPDX-License-Identifier: GPL-3.0-or-later
// The serial line to the instrument, with the operations the exchange needs:
// open with the fixed settings, buffer counts, one-character input, output.
// A device that disappears (USB adapter pulled, far end closed) raises
// LinkError 8020 (read side) or 8021 (write side) at the next access.
#pragma once

#include <memory>
#include <string>

#include "platform/port_table.h"

namespace quirel::platform {

// Why a serial device that exists could not be opened, where the operator
// can do something about it. Anything else (a missing device, a device that
// is no serial port) stays None: the port simply holds no instrument.
struct OpenFailure {
  enum Kind { None, NotPermitted, Busy };
  Kind kind = None;
  std::string device;
  std::string reason;  // the system's words
};

// The kind of an open() errno: EACCES/EPERM not permitted, EBUSY busy.
OpenFailure::Kind OpenFailureKind(int err);
// The operator's message for a failure other than None: the device file,
// the reason and what to do.
std::string OpenFailureText(const OpenFailure& f);

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Opens the device of port "COMn" at 9600,N,8,1, no handshaking, DTR and
  // RTS asserted, both buffers cleared. False when it cannot be opened.
  virtual bool Open(int com) = 0;
  // After an Open that returned false: whether the device was refused.
  virtual OpenFailure LastOpenFailure() const { return {}; }
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Bytes received and not read yet.
  virtual int InBufferCount() = 0;
  // Discards received bytes / pending output.
  virtual void ClearInput() = 0;
  virtual void ClearOutput() = 0;
  virtual void Output(const std::string& bytes) = 0;
  // Reads up to n received bytes (fewer when fewer are there).
  virtual std::string Input(int n = 1) = 0;
  // Whether the device of port "COMn" exists.
  virtual bool PortExist(int com) = 0;
  // The device path behind a port number, for messages.
  virtual std::string DeviceName(int com) = 0;
  // The open device's file descriptor (the crash handler's switch-off);
  // -1 when closed or when there is none.
  virtual int NativeHandle() const = 0;
};

// QSerialPort behind the interface; device names come from the port table.
std::unique_ptr<SerialPort> MakeQtSerialPort(PortTable table);

}  // namespace quirel::platform
