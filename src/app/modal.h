#pragma once
// The dialogs open modally and centred on the screen. They are shown without
// a nested event loop: the handler that opens one returns at once, and the
// dialog's own buttons carry the work on from there.

class QDialog;
class QFont;

namespace stelvar {

void ShowModalCentred(QDialog& dialog);

// The monospace face of the protocol and the status list: Courier New where
// the system has it, else the system's fixed-pitch font.
QFont MonospaceFont(int pointSize);

}  // namespace stelvar
