#pragma once
// A tile's log in a window of its own: the text the command line prints for the port's board,
// following the upload while it runs. Not modal: the station goes on behind it. Esc closes it.

#include <QDialog>
#include <string>

class QPlainTextEdit;

namespace pyrelle::station_window {

class TileLogDialog final : public QDialog {
  Q_OBJECT

 public:
  TileLogDialog(const QString& title, QWidget* parent);

  // The whole text; what is new at its end is added, so the reader keeps their place.
  void setLogText(const std::string& text);
  QPlainTextEdit* textView() const { return text_; }

 private:
  QPlainTextEdit* text_;
  std::string shown_;
};

}  // namespace pyrelle::station_window
