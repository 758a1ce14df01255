/*
 * Lists serial ports and opens one for reading through libserialport, turning the library's result
 * codes into OvSerialError. open finds, opens and configures the port, then hands the handle to a
 * LibSerialSession, whose readSome supplies the data and whose closePort closes and frees it.
 * Until that hand-over, open must free the handle itself on failure. Port names go to the library
 * in the local 8-bit encoding.
 */
#include "data/lib_serial_ports.h"

#include <libserialport.h>

#include <QLoggingCategory>

#include "data/serial_log.h"

namespace {

// libserialport's own text for a failed call: the system's message for SP_ERR_FAIL.
QString errorText(sp_return result) {
  switch (result) {
    case SP_ERR_ARG:
      return QStringLiteral("Invalid argument");
    case SP_ERR_MEM:
      return QStringLiteral("Out of memory");
    case SP_ERR_SUPP:
      return QStringLiteral("Not supported on this system");
    default: {
      // The library allocates this text and it must go back through sp_free_error_message, so it
      // is copied into a QString first.
      char* message = sp_last_error_message();
      const QString text = QString::fromLocal8Bit(message ? message : "Unknown error");
      sp_free_error_message(message);
      return text;
    }
  }
}

// sp_get_port_by_name calls a port it cannot find an argument error, with no message.
QString lookupErrorText(sp_return result) {
  return result == SP_ERR_ARG ? QStringLiteral("Device not found") : errorText(result);
}

std::optional<QString> usbText(const char* text) {
  if (!text || !*text) return std::nullopt;
  return QString::fromUtf8(text);
}

class LibSerialSession final : public OvThreadedSerialSession {
 public:
  // The handle is stored before the reader starts, as readSome uses _port.
  explicit LibSerialSession(sp_port* port) : _port(port) { startReader(); }

 protected:
  Read readSome(char* buffer, int max) override {
    const int n = sp_blocking_read(_port, buffer, static_cast<size_t>(max),
                                   static_cast<unsigned>(kReadTimeout.count()));
    // A count below max, even 0, means the timeout ran out and is no error; a negative value is
    // one.
    if (n >= 0) return {n, {}};
    char* message = sp_last_error_message();
    Read failure{n, QStringLiteral("%1 (code %2)")
                        .arg(QString::fromLocal8Bit(message ? message : "read failed"))
                        .arg(sp_last_error_code())};
    sp_free_error_message(message);
    return failure;
  }

  std::optional<QString> closePort() override {
    std::optional<QString> failure;
    if (_port) {
      // A failed close is reported, but the handle is freed all the same. Nulling _port makes a
      // second call do nothing.
      const sp_return result = sp_close(_port);
      if (result != SP_OK) failure = errorText(result);
      sp_free_port(_port);
      _port = nullptr;
    }
    return failure;
  }

 private:
  sp_port* _port;
};

}  // namespace

QList<OvSerialPortChoice> OvLibSerialPorts::list() {
  sp_port** ports = nullptr;
  const sp_return listed = sp_list_ports(&ports);
  if (listed != SP_OK) throw OvSerialError(errorText(listed));
  QList<OvSerialPortChoice> choices;
  // The array ends with a null pointer. Looking a port up again by name gives a separate handle
  // that needs its own sp_free_port; the list is freed as a whole.
  for (sp_port** p = ports; p && *p; ++p) {
    const QString name = QString::fromLocal8Bit(sp_get_port_name(*p));
    sp_port* port = nullptr;
    const sp_return found = sp_get_port_by_name(sp_get_port_name(*p), &port);
    if (found != SP_OK || !port) {
      qCDebug(lcOvSerial).noquote()
          << "Serial port " + name + " would not describe itself: " + lookupErrorText(found);
      // A port that fails the lookup is still offered, with its name as description and no USB
      // details.
      choices.append({name, name, std::nullopt, std::nullopt, false});
      continue;
    }
    OvSerialPortChoice choice;
    choice.name = QString::fromLocal8Bit(sp_get_port_name(port));
    const char* description = sp_get_port_description(port);
    choice.description = description ? QString::fromUtf8(description) : QString();
    if (sp_get_port_transport(port) == SP_TRANSPORT_USB) {
      int vid = 0, pid = 0;
      // The USB mark depends on the ids being readable, not on the transport alone; without them,
      // manufacturer and product stay unset.
      choice.usb = sp_get_port_usb_vid_pid(port, &vid, &pid) == SP_OK;
      if (choice.usb) {
        choice.manufacturer = usbText(sp_get_port_usb_manufacturer(port));
        choice.product = usbText(sp_get_port_usb_product(port));
      }
    }
    sp_free_port(port);
    choices.append(choice);
  }
  sp_free_port_list(ports);
  return choices;
}

std::unique_ptr<OvSerialSession> OvLibSerialPorts::open(const QString& portName, int baud) {
  sp_port* port = nullptr;
  const QByteArray name = portName.toLocal8Bit();
  sp_return result = sp_get_port_by_name(name.constData(), &port);
  if (result != SP_OK) throw OvSerialError(lookupErrorText(result));
  bool opened = false;
  result = sp_open(port, SP_MODE_READ);
  if (result == SP_OK) {
    opened = true;
    // 8N1, RTS and DTR on, no flow control of any kind.
    const auto steps = {
        +[](sp_port* p, int rate) { return sp_set_baudrate(p, rate); },
        +[](sp_port* p, int) { return sp_set_bits(p, 8); },
        +[](sp_port* p, int) { return sp_set_parity(p, SP_PARITY_NONE); },
        +[](sp_port* p, int) { return sp_set_stopbits(p, 1); },
        +[](sp_port* p, int) { return sp_set_rts(p, SP_RTS_ON); },
        +[](sp_port* p, int) { return sp_set_cts(p, SP_CTS_IGNORE); },
        +[](sp_port* p, int) { return sp_set_dtr(p, SP_DTR_ON); },
        +[](sp_port* p, int) { return sp_set_dsr(p, SP_DSR_IGNORE); },
        +[](sp_port* p, int) { return sp_set_xon_xoff(p, SP_XONXOFF_DISABLED); },
    };
    // The unary plus turns the lambdas into plain function pointers, giving them one type to loop
    // over. The first failing setting stops the loop and leaves its code in result.
    for (const auto step : steps) {
      result = step(port, baud);
      if (result != SP_OK) break;
    }
  }
  if (result != SP_OK) {
    // The text is taken before sp_close, which could overwrite the system error it is read from.
    const QString failure = errorText(result);
    if (opened) sp_close(port);  // its own failure is of no interest now
    sp_free_port(port);
    throw OvSerialError(failure);
  }
  return std::make_unique<LibSerialSession>(port);
}
