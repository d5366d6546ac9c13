#include "comm/comm_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace pyrelle {
namespace {

TEST(CommSettings, InitGivesASerialPortAt9600WithDefaults) {
  CommSettings settings;
  settings.init(1, 1);
  EXPECT_EQ(settings.getDriverType(), 1);
  EXPECT_EQ(settings.getPort(), 1);
  EXPECT_EQ(settings.getBaud(), 9600);
  EXPECT_EQ(settings.getFlowControl(), 0);
  EXPECT_EQ(settings.getParity(), "parity=N");
  EXPECT_EQ(settings.getReaderPriority(), 2);
  EXPECT_EQ(settings.getWriterPriority(), 2);
  EXPECT_FALSE(settings.getTypeFlag());
  EXPECT_FALSE(settings.getOptionFlag());
  EXPECT_EQ(settings.getDevicePath(), "");
}

TEST(CommSettings, InitStoresThePortWhateverTheType) {
  CommSettings settings;
  settings.init(5, 9);
  EXPECT_EQ(settings.getDriverType(), 5);
  EXPECT_EQ(settings.getPort(), 9);
}

struct TypeCase {
  std::int32_t type;
  bool valid;
  bool typeFlag;
  bool takesPort;
  bool takesBaud;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << "type " << c.type; }

class DriverTypes : public testing::TestWithParam<TypeCase> {};

TEST_P(DriverTypes, FollowTheTypeTable) {
  const TypeCase& c = GetParam();
  CommSettings settings;
  settings.init(1, 1);
  settings.setPort(4);
  settings.setBaud(19200);

  EXPECT_EQ(settings.setDriverType(c.type), c.valid);
  EXPECT_EQ(settings.getDriverType(), c.type) << "stored even when not valid";
  EXPECT_EQ(settings.getTypeFlag(), c.typeFlag);
  EXPECT_EQ(settings.getPort(), 0) << "reset by setDriverType";
  EXPECT_EQ(settings.getBaud(), 9600) << "reset by setDriverType";

  EXPECT_EQ(settings.setPort(7), c.takesPort);
  EXPECT_EQ(settings.getPort(), c.takesPort ? 7 : 0);
  EXPECT_EQ(settings.setBaud(115200), c.takesBaud);
  EXPECT_EQ(settings.getBaud(), c.takesBaud ? 115200 : 9600);
}

INSTANTIATE_TEST_SUITE_P(CommSettings, DriverTypes,
                         testing::Values(TypeCase{-1, false, false, false, false},
                                         TypeCase{0, true, false, false, false},
                                         TypeCase{1, true, false, true, true},
                                         TypeCase{2, true, true, true, false},
                                         TypeCase{3, true, false, true, true},
                                         TypeCase{4, false, false, false, false},
                                         TypeCase{5, false, false, false, false},
                                         TypeCase{6, true, false, true, false},
                                         TypeCase{7, true, false, true, false},
                                         TypeCase{8, false, false, false, false},
                                         TypeCase{100, false, false, false, false}),
                         [](const testing::TestParamInfo<TypeCase>& info) {
                           const std::int32_t t = info.param.type;
                           return t < 0 ? "Minus" + std::to_string(-t)
                                        : "Type" + std::to_string(t);
                         });

TEST(CommSettings, SetDriverTypeResetsTheLineOptions) {
  CommSettings settings;
  settings.init(1, 3);
  settings.setFlowControl(2);
  settings.setParity("parity=E");
  EXPECT_FALSE(settings.setDriverType(5));
  EXPECT_EQ(settings.getDriverType(), 5);
  EXPECT_EQ(settings.getPort(), 0);
  EXPECT_EQ(settings.getBaud(), 9600);
  EXPECT_EQ(settings.getFlowControl(), 0);
  EXPECT_EQ(settings.getParity(), "parity=N");
}

TEST(CommSettings, ParityTextIsKeptUpTo1023Characters) {
  CommSettings settings;
  settings.init(1, 1);
  settings.setParity("parity=E");
  EXPECT_EQ(settings.getParity(), "parity=E");

  const std::string longest(1023, 'x');
  settings.setParity(longest + "yz");
  EXPECT_EQ(settings.getParity(), longest);

  const CommSettings copy = settings;
  EXPECT_EQ(copy.getParity(), longest);

  settings.setParity("");
  EXPECT_EQ(settings.getParity(), "parity=N");
}

}  // namespace
}  // namespace pyrelle
