#include "cli/results_listing.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pyrelle::cli {
namespace {

results::AttemptRow row(std::string port, std::string message) {
  results::AttemptRow row;
  row.id = "0b6c0b49-1d87-4f43-9a3c-4c3a9d1d1e01";
  row.station = "line-1";
  row.port = std::move(port);
  row.device = "/dev/ttyUSB0";
  row.imagePath = "/home/line/fw.s19";
  row.records = 300;
  row.bytes = 5680;
  row.result = "device-error";
  row.exitStatus = 1;
  row.deviceCode = "e001005";
  row.message = std::move(message);
  row.recordsSent = 3;
  row.attempt = 2;
  row.started = "2026-12-15T10:12:46Z";
  row.ended = "2026-12-15T10:12:47Z";
  row.seconds = 0.5;
  row.log = "log";
  return row;
}

TEST(ResultsListingTest, TheTableShowsOneAlignedLinePerRowWithDashesForTheUnknown) {
  results::AttemptRow second = row("/dev/ttyUSB12", "m");
  second.adapterSerial = "FT2ABC";
  second.deviceCode.clear();
  second.result = "no-answer";
  EXPECT_EQ(resultsTable({row("COM1", "m"), second}),
            "Started               Station  Port           Adapter  Result        Records  "
            "Device code  Attempt\n"
            "2026-12-15T10:12:46Z  line-1   COM1           -        device-error  3/300    "
            "e001005      2\n"
            "2026-12-15T10:12:46Z  line-1   /dev/ttyUSB12  FT2ABC   no-answer     3/300    "
            "-            2\n");
}

struct CsvCase {
  const char* message;
  const char* field;
};

class CsvFieldTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvFieldTest, FieldsAreQuotedWhenTheyMustBe) {
  const std::string csv = resultsCsv({row("COM1", GetParam().message)});
  EXPECT_NE(csv.find(",e001005," + std::string(GetParam().field) + ",3,"), std::string::npos)
      << csv;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CsvFieldTest,
    ::testing::Values(CsvCase{"plain words", "plain words"}, CsvCase{"", ""},
                      CsvCase{"a, b", "\"a, b\""},
                      CsvCase{"say \"hi\"", "\"say \"\"hi\"\"\""},
                      CsvCase{"two\nlines", "\"two\nlines\""},
                      CsvCase{"cr\rhere", "\"cr\rhere\""},
                      CsvCase{" padded", "\" padded\""}));

TEST(ResultsListingTest, CsvHasAHeadingOfTheColumnNamesAndCrlfLineEnds) {
  EXPECT_EQ(resultsCsv({row("COM1", "m")}),
            "id,station,port,device,adapter_serial,image_path,sha256,target_id,subdevice_id,"
            "records,bytes,attempt,result,exit_status,device_code,message,records_sent,started,"
            "ended,seconds,log\r\n"
            "0b6c0b49-1d87-4f43-9a3c-4c3a9d1d1e01,line-1,COM1,/dev/ttyUSB0,,/home/line/fw.s19,,,,"
            "300,5680,2,device-error,1,e001005,m,3,2026-12-15T10:12:46Z,2026-12-15T10:12:47Z,"
            "0.500000,log\r\n");
  EXPECT_EQ(resultsCsv({}), resultsCsv({row("COM1", "m")}).substr(0, resultsCsv({}).size()));
}

TEST(ResultsListingTest, JsonIsAnArrayOfObjectsNamedAsTheReportWithNullForTheUnknown) {
  const nlohmann::json listed = nlohmann::json::parse(resultsJson({row("COM1", "m")}));
  ASSERT_TRUE(listed.is_array());
  ASSERT_EQ(listed.size(), 1U);
  const nlohmann::json& object = listed[0];
  EXPECT_EQ(object.size(), 21U);
  EXPECT_EQ(object["port"], "COM1");
  EXPECT_EQ(object["result"], "device-error");
  EXPECT_EQ(object["exit_status"], 1);
  EXPECT_EQ(object["device_code"], "e001005");
  EXPECT_EQ(object["records_sent"], 3);
  EXPECT_EQ(object["attempt"], 2);
  EXPECT_EQ(object["seconds"], 0.5);
  EXPECT_TRUE(object["adapter_serial"].is_null());
  EXPECT_TRUE(object["sha256"].is_null());
  EXPECT_EQ(resultsJson({}), "[]\n");
}

}  // namespace
}  // namespace pyrelle::cli
