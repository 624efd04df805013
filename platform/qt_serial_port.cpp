// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <unistd.h>

#include <QSerialPort>
#include <cerrno>
#include <cstring>

#include "platform/fatal_switch_off.h"
#include "platform/link_error.h"
#include "platform/serial_port.h"
#include "platform/waker.h"

namespace quirel::platform {

namespace {

class QtSerialPort final : public SerialPort {
 public:
  explicit QtSerialPort(PortTable table) : table_(std::move(table)) {
    QObject::connect(&port_, &QSerialPort::readyRead, &Waker::instance(), &Waker::wake);
    QObject::connect(&port_, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) { OnError(e); });
  }

  bool Open(int com) override {
    Close();
    gone_ = 0;
    port_.setPortName(QString::fromStdString(table_.Device(com)));
    port_.setBaudRate(QSerialPort::Baud9600);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.setReadBufferSize(0);  // never drop input: the reader drains it
    failure_ = {};
    if (!port_.open(QIODevice::ReadWrite)) {
      failure_ = Diagnose(table_.Device(com));
      return false;
    }
    // Modem lines cannot be driven on a pseudo-terminal; that is harmless.
    port_.setDataTerminalReady(true);
    port_.setRequestToSend(true);
    gone_ = 0;
    port_.clear(QSerialPort::AllDirections);
    port_.readAll();
    return true;
  }

  void Close() override {
    if (!port_.isOpen()) return;
    FatalSwitchOff_Disarm(static_cast<int>(port_.handle()));
    port_.close();
  }

  bool IsOpen() const override { return port_.isOpen(); }
  int NativeHandle() const override { return port_.isOpen() ? static_cast<int>(port_.handle()) : -1; }

  int InBufferCount() override {
    Check(kErrPortRead);
    return static_cast<int>(port_.bytesAvailable());
  }

  void ClearInput() override {
    Check(kErrPortRead);
    port_.clear(QSerialPort::Input);
    port_.readAll();
  }

  void ClearOutput() override {
    // Every Output is flushed to the device at once, so nothing of ours is
    // pending here. Flushing the device's own output queue instead would
    // discard command bytes the instrument has not read yet (on a
    // pseudo-terminal, all of them): the "H" of "H000" could vanish.
    Check(kErrPortWrite);
  }

  void Output(const std::string& bytes) override {
    Check(kErrPortWrite);
    const qint64 n = port_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // A command that does not go out whole must never pass for sent.
    if (n != static_cast<qint64>(bytes.size()))
      throw LinkError(kErrPortWrite,
                      "Serial write: " + std::to_string(n < 0 ? 0 : n) + " of " + std::to_string(bytes.size()) +
                          " bytes taken: " + port_.errorString().toStdString(),
                      "SerialPort");
    port_.flush();
    Check(kErrPortWrite);
  }

  std::string Input(int n) override {
    Check(kErrPortRead);
    const QByteArray b = port_.read(n);
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
  }

  OpenFailure LastOpenFailure() const override { return failure_; }
  bool PortExist(int com) override { return table_.Exists(com); }
  std::string DeviceName(int com) override { return table_.Device(com); }

 private:
  // Why the device could not be opened: the system's own answer to an open,
  // or a lock that another program holds (Qt reports that as a permission
  // error although the device itself opens).
  OpenFailure Diagnose(const std::string& device) const {
    OpenFailure f;
    f.device = device;
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      f.kind = OpenFailureKind(err);
      f.reason = std::strerror(err);
      return f;
    }
    ::close(fd);
    if (port_.error() == QSerialPort::PermissionError) {
      f.kind = OpenFailure::Busy;
      f.reason = port_.errorString().toStdString();
    }
    return f;
  }

  void OnError(QSerialPort::SerialPortError e) {
    // A vanished device shows as a read, write or resource error; the port
    // must be closed at once or Qt keeps reporting it at full CPU.
    if (e == QSerialPort::ReadError || e == QSerialPort::ResourceError) gone_ = kErrPortRead;
    if (e == QSerialPort::WriteError) gone_ = kErrPortWrite;
    if (gone_ != 0) Close();
    if (gone_ != 0) Waker::instance().wake();
  }

  void Check(int number) {
    if (gone_ != 0) throw LinkError(gone_, "Serial device disconnected", "SerialPort");
    if (!port_.isOpen()) throw LinkError(number, "Serial port is not open", "SerialPort");
  }

  PortTable table_;
  QSerialPort port_;
  int gone_ = 0;
  OpenFailure failure_;
};

}  // namespace

std::unique_ptr<SerialPort> MakeQtSerialPort(PortTable table) {
  return std::make_unique<QtSerialPort>(std::move(table));
}

}  // namespace quirel::platform
