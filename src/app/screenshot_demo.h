#pragma once

#include "automation/auto_reply_engine.h"
#include "automation/command_library.h"
#include "decode/frame_template.h"

#include <QString>
#include <QStringList>

struct Settings;

// The demonstration data the screenshot scenes load into the running window, in English
// or Chinese names, and the small rules of a picture run that are worth testing on their
// own. Nothing here is ever stored.
namespace screenshotdemo {

// Exactly "zh" gives the Chinese names; anything else, "" included, the English ones.
bool chineseNames(const QString &language);

// Four Modbus RTU requests with their CRC, as hex texts.
QStringList modbusRequests();
// The library of the request loop: one group "Modbus", one command per request.
CommandLibrary requestLibrary();

// The sensor template (header AA 55, a length byte, SUM8 from offset 2) and a sample of two
// of its frames.
FrameTemplate frameTemplate(bool chinese);
QString frameSample();

// Two groups of commands (modem AT commands with shortcuts, one Modbus read) and two
// sequences built from copies of them.
CommandLibrary commandLibrary(bool chinese);

// Three rules: a text answer, a hex answer with a CRC, a slow answer.
AutoReplyConfig autoReplyConfig(bool chinese);
// What the Auto Reply dialog's test field gets, as a user types it (escapes as text).
QString autoReplyTestInput();

// Shown in dialog pictures in place of this computer's device identity.
QString placeholderDeviceId();

// The delay of the plot scene: 13000 ms for an empty text, else the text as a decimal
// whole number, 0 when it is none or lies outside the int range. A negative number would
// give a timer that never fires: it is taken as 0, a capture at once.
int plotDelayMs(const QString &extra);

// Where the copy-selection scene's selection starts in a line: just after its last "]",
// or at its start when it has none.
int selectionStart(const QString &line);

// Whether a picture run may send through a port with these settings: only an open TCP
// client or UDP client whose remote host is a loopback address, so a harness run never
// writes to a device.
bool maySendThrough(const Settings &settings, bool open);
bool maySendThrough(int mode, const QString &host, bool open);
bool isLoopbackHost(const QString &host);

} // namespace screenshotdemo
