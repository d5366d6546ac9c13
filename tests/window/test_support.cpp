#include "test_support.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace pyrelle::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pyrelle-window-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string srecord(char type, std::uint32_t address, int addressBytes,
                    const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> bytes;
  bytes.push_back(static_cast<std::uint8_t>(addressBytes + data.size() + 1));
  for (int i = addressBytes - 1; i >= 0; --i) {
    bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  }
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  bytes.push_back(static_cast<std::uint8_t>(~sum));

  std::string line = {'S', type};
  char hex[3];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", byte);
    line += hex;
  }
  return line;
}

std::string TestImage::text() const {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

TestImage makeImage(int dataRecords) {
  TestImage image;
  const std::vector<std::uint8_t> ids = {0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x10, 0x02, 0x00, 0x00};
  image.lines.push_back(srecord('0', 0, 2, ids));
  for (int i = 0; i < dataRecords; ++i) {
    std::vector<std::uint8_t> data(16);
    for (int j = 0; j < 16; ++j) data[j] = static_cast<std::uint8_t>(i * 16 + j);
    image.lines.push_back(srecord('1', static_cast<std::uint32_t>(0x1000 + 16 * i), 2, data));
  }
  image.lines.push_back(srecord('9', 0x1000, 2, {}));
  for (const std::string& line : image.lines) {
    image.totalBytes += std::stoi(line.substr(2, 2), nullptr, 16);
  }
  return image;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

void onNextModal(std::function<void(QWidget*)> act, std::chrono::milliseconds limit) {
  auto* timer = new QTimer(QApplication::instance());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  QObject::connect(timer, &QTimer::timeout, [timer, deadline, act = std::move(act)] {
    QPointer<QWidget> modal = QApplication::activeModalWidget();
    if (modal.isNull()) {
      if (std::chrono::steady_clock::now() > deadline) timer->deleteLater();
      return;
    }
    timer->stop();
    timer->deleteLater();
    act(modal);
    if (!modal.isNull() && modal->isVisible()) modal->close();
  });
  timer->start(10);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return QTest::qWaitFor(condition, static_cast<int>(limit.count()));
}

}  // namespace pyrelle::test
