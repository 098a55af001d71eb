#include "macro/macro_engine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace tulm {
namespace {

using Defs = std::vector<std::pair<std::string, std::string>>;

std::string ExpandWith(const Defs& defs, const std::string& text, bool functions = true) {
  MacroEngine engine;
  engine.FunctionsEnabled = functions;
  for (const auto& [name, value] : defs) engine.Define(name, value);
  PString s(text);
  engine.Expand(s);
  return s.str();
}

std::vector<std::string> DefineNames(const MacroEngine& engine) {
  std::vector<std::string> names;
  for (const auto& d : *engine.Defines) names.push_back(d->Name.Text().str());
  return names;
}

TEST(MacroEngineTest, ExpandsDefinesAndCalls) {
  const Defs arc = {{"@ArcName", "A.ZIP"}};
  struct Case {
    Defs defs;
    std::string text;
    std::string expected;
    bool functions = true;
  };
  const Case cases[] = {
      {arc, "unp -d @arcname", "unp -d A.ZIP"},
      {arc, "@@ArcName", "@ArcName"},
      {arc, "@@arcname @ARCNAME", "@arcname A.ZIP"},
      {arc, "@ArcName@@ArcName@ArcName", "A.ZIP@ArcNameA.ZIP"},
      // A value is not searched again for its own name.
      {{{"@X", "[@X]"}}, "@X @X", "[@X] [@X]"},
      // An "@" that a value brings in does not escape the next occurrence.
      {{{"@X", "@"}}, "@X@X", "@@"},
      // Later defines see what earlier ones inserted, in any case...
      {{{"@A", "<@b>"}, {"@B", "bee"}}, "@A", "<bee>"},
      // ...but never the reverse.
      {{{"@B", "bee"}, {"@A", "<@B>"}}, "@A", "<@B>"},
      {{{"@E", ""}}, "a@Eb@e", "ab"},
      // Code page 866 letters match in either case.
      {{{"@\xA0\xF1", "cyr"}}, "x@\x80\xF0y", "xcyry"},
      {{}, "", ""},
      {{}, "@Word{x} @Foo @ and }{", "@Word{x} @Foo @ and }{"},
      {{}, "@UpStr{@LoStr{AbC}}", "ABC"},
      {{}, "@UpStr{@LoStr{AbC}}", "@UpStr{@LoStr{AbC}}", false},
      {arc, "@UpStr{@ArcName}", "@UpStr{A.ZIP}", false},
      {{}, "@@Pad{LEFT|0|5|7} @UpStr{x}", "@Pad{LEFT|0|5|7} X"},
      {{}, "@UpStr{x} @@Pad{LEFT|0|5|7} @LoStr{Y}", "X @Pad{LEFT|0|5|7} y"},
      {{}, "@@UpStr{x}@@UpStr{y}", "@UpStr{x}@UpStr{y}"},
      // The first closing brace ends an argument.
      {{}, "@UpStr{a}b}", "Ab}"},
      {{}, "@pad{left|0|8|@num{.|12345}}", "0012.345"},
      // Calls in a result run only when written in capitals.
      {{}, "@UpStr{@lostr}{Q}", "q"},
      {{}, "@LoStr{@UPSTR}{q}", "@upstr{q}"},
      // A call without its closing brace takes the rest of the text.
      {{}, "cmd @UpStr{abc", "cmd ABC"},
      {{}, "@UpStr{a@LoStr{B}c", "ABC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExpandWith(c.defs, c.text, c.functions), c.expected);
  }
}

TEST(MacroEngineTest, RedefinitionKeepsItsPlace) {
  MacroEngine engine;
  engine.Define("@FileName", "one");
  engine.Define("@Other", "<@FileName>");
  engine.Define("@FILENAME", "two");
  const std::vector<std::string> names = DefineNames(engine);
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2], "@FileName");
  EXPECT_EQ(names.back(), "@Other");

  // @FileName still runs before @Other, so @Other's value keeps the name.
  PString text("@FileName @Other");
  engine.Expand(text);
  EXPECT_EQ(text, "two <@FileName>");
}

TEST(MacroEngineTest, BuiltinsComeFirstInTheirOrder) {
  MacroEngine engine;
  engine.Define("@ArcName", "a");
  EXPECT_EQ(DefineNames(engine),
            (std::vector<std::string>{"@cSec", "@cMin", "@cHour", "@cDay", "@cMonth", "@cYear",
                                      "@cTextMonth", "@ArcName"}));
  std::vector<std::string> functions;
  for (const auto& f : engine.Functions->Items()) functions.push_back(f->Name.Text().str());
  EXPECT_EQ(functions, (std::vector<std::string>{"@Pad", "@Num", "@Size", "@FromDec", "@ToDec",
                                                 "@UpStr", "@LoStr", "@Random"}));
}

void Bracket(PString& arg, MacroEngine&) {
  arg = "<" + arg + ">";
}

TEST(MacroEngineTest, RegisterFunctionReplacesInPlace) {
  MacroEngine engine;
  engine.RegisterFunction("@upstr", Bracket);
  engine.RegisterFunction("@Wrap", Bracket);
  const auto& items = engine.Functions->Items();
  ASSERT_EQ(items.Count(), 9);
  EXPECT_EQ(items.At(5)->Name.Text(), "@UpStr");
  EXPECT_EQ(items.At(8)->Name.Text(), "@Wrap");
  PString text("@UpStr{a} @wrap{b}");
  engine.Expand(text);
  EXPECT_EQ(text, "<a> <b>");
}

TEST(MacroEngineTest, ReportsACutResult) {
  const std::string a200(200, 'a'), b200(200, 'b');
  struct Case {
    std::string text;
    std::string expected;
    bool fits;
  };
  const Case cases[] = {
      {a200 + "@L", a200 + b200.substr(0, 55), false},
      {std::string(253, 'a') + "@L", std::string(253, 'a') + "bb", false},
      {std::string(55, 'a') + "@L", std::string(55, 'a') + b200, true},
      // Longer than 255 on the way is fine when a call shortens it again.
      {"@Pad{RIGHT|x|3|@L}" + std::string(200, 'c'), "bbb" + std::string(200, 'c'), true},
      {"", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    MacroEngine engine;
    engine.Define("@L", b200);
    PString text(c.text.substr(0, 255));
    EXPECT_EQ(engine.ExpandChecked(text), c.fits);
    EXPECT_EQ(text.str(), c.expected);

    PString plain(c.text.substr(0, 255));
    engine.Expand(plain);
    EXPECT_EQ(plain.str(), c.expected);
  }
}

TEST(MacroEngineTest, LongTextLimitCountsAsCut) {
  // Two times 255 x 255 characters pass the long text's limit, which drops
  // the closing brace and the tail; the short final text must not pass for
  // a complete one.
  MacroEngine engine;
  engine.Define("@A", std::string(255, 'B'));
  engine.Define("B", std::string(255, 'c'));
  PString text("@Pad{RIGHT|x|3|@A@A}tail");
  EXPECT_FALSE(engine.ExpandChecked(text));
  EXPECT_EQ(text, "ccc");
}

class DateMacroTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetClockForTesting(std::nullopt); }
  static void Pin(std::uint16_t month, std::uint16_t minute) {
    platform::DateTime t;
    t.year = 2024;
    t.month = month;
    t.day = 7;
    t.hour = 9;
    t.minute = minute;
    t.second = 3;
    t.hundredths = 42;
    platform::SetClockForTesting(t);
  }
};

TEST_F(DateMacroTest, ValuesComeFromOneReading) {
  Pin(3, 5);
  MacroEngine engine;
  const PString tpl("@cYear-@cMonth-@cDay @cHour:@cMin:@cSec @ctextmonth");
  PString text = tpl;
  engine.Expand(text);
  EXPECT_EQ(text, "2024-3-7 9:5:3 Mar");

  Pin(12, 6);
  text = tpl;
  engine.Expand(text);
  EXPECT_EQ(text, "2024-3-7 9:5:3 Mar");

  MacroEngine later;
  text = tpl;
  later.Expand(text);
  EXPECT_EQ(text, "2024-12-7 9:6:3 Dec");
}

TEST_F(DateMacroTest, MonthNames) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::uint16_t m = 1; m <= 12; ++m) {
    SCOPED_TRACE(m);
    Pin(m, 0);
    MacroEngine engine;
    PString text("@cTextMonth");
    engine.Expand(text);
    EXPECT_EQ(text, names[m - 1]);
  }
}

}  // namespace
}  // namespace tulm
