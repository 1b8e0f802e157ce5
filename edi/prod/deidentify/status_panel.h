#pragma once

#include <QByteArrayList>
#include <QString>
#include <QWidget>

namespace edi::gui {

// The message area under the toolbar. It is the only part of the window that takes
// dropped files; it reports them and leaves the decision to the window.
class StatusPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMargin = 15;
  static constexpr int kOutline = 2;
  static constexpr int kTextIndent = 5;

  explicit StatusPanel(QWidget* parent = nullptr);

  // Lines are split on line feeds and never wrapped; the error look has a light red outline.
  void setMessage(const QString& text, bool isError);
  const QString& message() const { return message_; }
  bool isError() const { return isError_; }

  // The area inside the margin: outlined, filled, and the clip of the text.
  QRect innerRect() const;

 signals:
  // The local paths of the dropped items in the file system's encoding, in the order the
  // drag listed them.
  void filesDropped(const QByteArrayList& paths);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QString message_;
  bool isError_ = false;
};

}  // namespace edi::gui
