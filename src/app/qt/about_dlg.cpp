#include "app/qt/about_dlg.h"

#include <QPushButton>

#include "ui_about_dlg.h"
#include "version/version_banner.h"
#include "window/qt/dialog_units.h"
#include "window/qt/qt_text.h"
#include "window/qt/resources.h"

namespace pyrelle {

namespace {

// Dialog template 100, in dialog units.
constexpr QSize kTemplateSize(268, 49);
// A static icon control draws the icon at its standard size, whatever the control's size.
constexpr int kIconPixels = 32;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::CAboutDlg>()) {
  ui_->setupUi(this);
  layOutDialogTemplate(this, kTemplateSize);
  const QIcon icon = applicationIcon();
  setWindowIcon(icon);
  ui_->iconLabel->setPixmap(icon.pixmap(QSize(kIconPixels, kIconPixels)));
  ui_->iconLabel->resize(ui_->iconLabel->size().expandedTo(QSize(kIconPixels, kIconPixels)));
  connect(ui_->okButton, &QPushButton::clicked, this, &QDialog::accept);
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    versionText = toQString(versionBanner());
    ui_->bannerLabel->setText(versionText);
  }
  QDialog::showEvent(event);
}

}  // namespace pyrelle
