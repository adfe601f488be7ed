// The Address field as the read button takes it: what is refused with which box, and which slave
// is read otherwise.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/VellicorDlg.h"
#include "resources/ControlIds.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using vellicor::testing::MonitorTestbed;

const std::u16string kEmptyBox =
    u"地址为空，请确认连接传感器的串口后重新查找传感器地址后再读取数据！";
const std::u16string kRangeBox = u"地址为零，请重新输入！（地址范围：1～247）";

struct AddressCase {
    std::u16string typed;
    std::optional<std::u16string> box;  // the box shown, or none
    int slave = 0;                      // the slave read when no box is shown
};

TEST(ReadingAddress, FieldTextDecidesBetweenBoxAndRequest) {
    const AddressCase cases[] = {
        {u"", kEmptyBox},           {u"0", kRangeBox},           {u"248", kRangeBox},
        {u"abc", kRangeBox},        {u" ", kRangeBox},           {u"-5", kRangeBox},
        {u"4294967298", kRangeBox}, {u"1", std::nullopt, 1},     {u"247", std::nullopt, 247},
        {u" 12", std::nullopt, 12}, {u"12ab", std::nullopt, 12}, {u"+7", std::nullopt, 7},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        MonitorTestbed bed;
        ASSERT_TRUE(bed.OpenPort());
        ASSERT_TRUE(bed.StartReading(c.typed));
        if (c.box) {
            ASSERT_EQ(bed.Session().Boxes().size(), 1u);
            EXPECT_EQ(bed.Session().Boxes()[0].text, *c.box);
            EXPECT_TRUE(bed.Line().Writes().empty());
            // Reading stays off: the operator can press the button again.
            EXPECT_TRUE(bed.Session().IsEnabled(bed.Dlg(), IDC_READ_DATA));
            EXPECT_TRUE(bed.Session().IsEnabled(bed.Dlg(), IDC_PORT_LIST));
        } else {
            EXPECT_TRUE(bed.Session().Boxes().empty());
            ASSERT_EQ(bed.Line().Writes().size(), 1u);
            EXPECT_EQ(bed.Line().Writes()[0].bytes[0], c.slave);
            EXPECT_FALSE(bed.Session().IsEnabled(bed.Dlg(), IDC_READ_DATA));
            EXPECT_FALSE(bed.Session().IsEnabled(bed.Dlg(), IDC_PORT_LIST));
            EXPECT_FALSE(bed.Session().IsEnabled(bed.Dlg(), IDC_CHANGE_ADDRESS));
            EXPECT_TRUE(bed.Session().IsEnabled(bed.Dlg(), IDC_STOP_READING));
        }
    }
}

}  // namespace
