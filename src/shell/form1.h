// The main window: start-up, the schedule view, the navigation buttons and shut-down.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <memory>
#include <optional>

#include "platform/platform.h"
#include "settings/module1.h"

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QResizeEvent;
class QTimer;

namespace shell {

// Makes "ＭＳ Ｐゴシック", which Linux does not have and fontconfig does not alias, draw as
// IPAPGothic, so captions keep its proportional Japanese shapes. Call once, after the
// QApplication exists.
void installFontSubstitution();

// The 50 × 20 pixel picture of a navigation button, for "◀◀", "◀", "■", "▶" or "▶▶": the
// symbol in black, centred on a transparent ground (the buttons are narrower than the picture,
// so the margins are what gets cut off).
QPixmap navigationPicture(const QString& symbol);

}  // namespace shell

// Window geometry: "[x]" and "[y]" hold the position of the window's frame (QWidget::pos(),
// QWidget::move()), "[w]" and "[h]" the size of its client area (QWidget::size(),
// QWidget::resize()), the area the size rule lays the controls out in. This pair is Qt's own
// round trip, so a window closed and started again comes back exactly where it was. Without a
// window manager (offscreen, a bare X server) there is no frame and both agree.
class Form1 : public QWidget {
    Q_OBJECT
  public:
    Form1(Module1& m, platform::Platform& p, QWidget* parent = nullptr);
    ~Form1() override;

    // The start-up sequence; main() calls it once, before showing the window.
    void Form_Load();

    QPushButton* Command1;  // "Ｊｕｍｐ"
    QPushButton* Command2;  // back by a period
    QPushButton* Command3;  // forward by a period
    QPushButton* Command4;  // "各種設定"
    QPushButton* Command5;  // back by a day
    QPushButton* Command7;  // forward by a day
    QPushButton* Command8;  // today
    QLineEdit* Text1;       // the Jump box
    QWidget* WebBrowser1;   // the web view's widget
    QTimer* Timer1;         // auto-refresh
    QLabel* Label1;         // key of the EditorRequest
    QLabel* Label2;         // mode of the EditorRequest
    QLabel* Label4;         // "OverFlow" when the calendar lacks a day shown

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Form_Resize();
    void Form_Unload();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command7_Click();
    void Command8_Click();
    void Timer1_Timer();
    // A link of the page clicked: the request it routes to opens the editor.
    void WebBrowser1_BeforeNavigate2(const QString& address);
    void openEditor(const std::optional<EditorRequest>& request);

    // Shows a secondary window without a modal loop, then disables this one; the secondary
    // window enables it again when it is destroyed.
    void showSecondary(QWidget* window);
    // Runs a handler's work. An exception ends the work and becomes a "メッセージ" box:
    // `fileFailure` for a platform::FileError, the database text for a store::Error. True
    // when the work ran to its end.
    template <typename Work>
    bool guarded(Work&& work, const QString& fileFailure = {});

    Module1& m_;
    platform::Platform& p_;
    std::unique_ptr<platform::WebView> webView_;
    bool unloaded_ = false;
    bool inTick_ = false;
};
