#pragma once

#include <string_view>

// The demo database's own data: its vendors, its goods and the names its documents are drawn
// from. How they are spread over the tables is DemoSchema.cpp's business; changing a line here
// changes the demo database and nothing else.

namespace demo {

struct DemoVendor {
    std::string_view code;
    std::string_view name;     // UTF-8 here; the database holds it in the shop's code page
    std::string_view contact;  // UTF-8
    std::string_view tel;
    std::string_view address;  // UTF-8
    std::string_view uniformNo;
    int payDays = 30;
    std::string_view center;  // empty when the vendor answers for itself
    // Relative share of the goods and documents; 0 for a new vendor that has none yet, so that a
    // merge onto an empty vendor can be tried as well as one onto a busy vendor.
    int share = 1;
    bool consignment = false;
};

// Real brand names make the screens look like a shop's; contacts, numbers and addresses are made
// up.
inline constexpr DemoVendor kVendors[] = {
    {"A001", "統一企業股份有限公司", "陳志明", "06-253-2121", "台南市永康區中正路301號", "70412356",
     60, "", 5, true},
    {"B002", "味全食品工業股份有限公司", "林美玲", "02-2506-3141", "台北市中山區松江路125號",
     "11852704", 45, "", 4, false},
    {"C003", "台灣菸酒股份有限公司", "張國華", "02-2321-4567", "台北市中正區南昌路一段4號",
     "03207961", 30, "", 3, true},
    {"D004", "黑松股份有限公司", "黃淑芬", "02-2397-2345", "台北市中正區博愛路80號", "11363158", 45,
     "", 3, false},
    {"E005", "義美食品股份有限公司", "王建民", "02-2351-6051", "台北市大同區延平北路二段88號",
     "21479025", 30, "", 2, true},
    {"F006", "光泉牧場股份有限公司", "李佳蓉", "02-2787-1234", "台北市南港區忠孝東路七段50號",
     "35217746", 30, "", 2, false},
    {"G007", "泰山企業股份有限公司", "吳俊傑", "04-8742-1234", "彰化縣田中鎮中山路二段6號",
     "47628109", 45, "", 2, false},
    {"H008", "金車股份有限公司", "蔡雅婷", "03-922-1234", "宜蘭縣員山鄉員山路二段326號", "52914437",
     60, "", 2, false},
    {"I009", "維力食品工業股份有限公司", "劉文雄", "04-2359-1234", "台中市西屯區工業區一路21號",
     "60837215", 30, "", 1, false},
    {"J010", "統一麵包股份有限公司", "鄭家豪", "06-253-6789", "台南市永康區中正路303號", "70418862",
     30, "A001", 2, true},
    {"K011", "味全高雄經銷處", "許雅惠", "07-331-1234", "高雄市前鎮區中山二路7號", "88120573", 30,
     "B002", 1, false},
    {"L012", "台酒花蓮酒廠", "周俊宏", "03-822-1234", "花蓮縣花蓮市中華路144號", "93651208", 30,
     "C003", 0, false},
};

// How many goods there are, and how many purchase orders and sales made of them.
inline constexpr int kGoods = 240;
inline constexpr int kPurchaseOrders = 420;
inline constexpr int kSales = 360;

// Goods: a product, its department and unit; the name gets a size appended.
struct Product {
    const char* name;
    const char* dept;
    const char* unit;
};

inline constexpr Product kProducts[] = {
    {"礦泉水", "D01", "瓶"}, {"綠茶", "D01", "瓶"},   {"咖啡", "D01", "罐"},
    {"鮮乳", "D02", "瓶"},   {"優酪乳", "D02", "瓶"}, {"布丁", "D02", "盒"},
    {"泡麵", "D03", "包"},   {"洋芋片", "D03", "包"}, {"餅乾", "D03", "盒"},
    {"醬油", "D04", "瓶"},   {"米酒", "D05", "瓶"},   {"啤酒", "D05", "罐"},
    {"吐司", "D06", "條"},   {"水餃", "D07", "包"},   {"衛生紙", "D08", "串"},
};

inline constexpr const char* kSizes[] = {"600ml", "1L", "小", "大", "家庭號", "6入"};

inline constexpr const char* kDepts[][2] = {
    {"D01", "飲料"}, {"D02", "乳品"}, {"D03", "休閒食品"}, {"D04", "調味料"},
    {"D05", "菸酒"}, {"D06", "麵包"}, {"D07", "冷凍食品"}, {"D08", "日用品"},
};

inline constexpr const char* kStores[][2] = {
    {"S001", "台北忠孝店"},
    {"S002", "台中公益店"},
    {"S003", "高雄中正店"},
};

inline constexpr const char* kReturnReasons[] = {"破損", "過期", "包裝瑕疵", "滯銷"};
inline constexpr const char* kDeductionItems[] = {"上架費", "促銷費", "退貨運費", "年節贊助",
                                                  "缺貨罰款"};
inline constexpr const char* kPromotions[] = {"春節年貨大街", "母親節感恩", "端午節粽情",
                                              "暑假冰涼祭",   "中秋節團圓", "週年慶",
                                              "雙十一購物節", "聖誕歲末"};
inline constexpr const char* kBanks[] = {"0040037", "0081005", "0120018", "8220901"};
inline constexpr const char* kUsers[] = {"ADMIN", "ACC01", "ACC02", "BUY01", "BUY02"};
inline constexpr const char* kForms[] = {"PROVIDER_QUERY", "PAYABLE_QUERY", "PO_ENTRY",
                                         "RECEIVE_ENTRY"};

}  // namespace demo
