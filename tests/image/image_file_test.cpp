// The image file opened by its UTF-8 name on both systems (wide names on Windows), and why it
// did not open.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/image_file.h"

namespace pyrelle {
namespace {

namespace fs = std::filesystem;

const char* kName = "Bild-\xC3\xA4-\xE2\x82\xAC.s19";  // "Bild-ä-€.s19" in UTF-8

class ImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("pyrelle-image-file-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  // The UTF-8 name of `leaf` in the folder, as the programs pass names on.
  std::string utf8Path(const char* leaf) const {
    const std::u8string folderText = folder.u8string();
    return std::string(folderText.begin(), folderText.end()) + "/" + leaf;
  }
  fs::path systemPath(const char* leaf) const {
    return folder / fs::path(std::u8string(reinterpret_cast<const char8_t*>(leaf)));
  }
  fs::path folder;
};

TEST_F(ImageFileTest, ANameBeyondAsciiOpensAndReads) {
  std::ofstream(systemPath(kName), std::ios::binary) << "S00600004844521B\n";
  ImageFile file(utf8Path(kName));
  ASSERT_TRUE(file.isOpen());
  EXPECT_EQ(file.openError(), 0);
  EXPECT_EQ(file.regularSize(), 17u);
  char buffer[64];
  EXPECT_EQ(file.read(buffer, sizeof buffer), 17);
  EXPECT_EQ(file.read(buffer, sizeof buffer), 0);
}

TEST_F(ImageFileTest, AMissingNameBeyondAsciiSaysItDoesNotExist) {
  const ImageFile file(utf8Path(kName));
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.openError(), ENOENT);
}

TEST_F(ImageFileTest, AFolderHasNothingToReadButIsNoOpenError) {
  fs::create_directory(systemPath(kName));
  const ImageFile file(utf8Path(kName));
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.openError(), 0);
}

}  // namespace
}  // namespace pyrelle
