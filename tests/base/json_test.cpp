#include "base/json.hpp"

#include <gtest/gtest.h>

namespace cadenzo {
namespace {

TEST(Json, OrderedRecordsKeepInsertionOrder) {
  OrderedJson record;
  record["width"] = 1;
  record["height"] = 2;
  record["alpha"] = 3;
  EXPECT_EQ(dump_json(record), R"({"width":1,"height":2,"alpha":3})");
  Json unordered = Json::parse(R"({"width":1,"height":2,"alpha":3})");
  EXPECT_EQ(dump_json(unordered), R"({"alpha":3,"height":2,"width":1})");
}

TEST(Json, InvalidUtf8IsReplacedInsteadOfThrowing) {
  EXPECT_EQ(json_string_literal("a\xff"
                                "b"),
            "\"a\xEF\xBF\xBD"
            "b\"");
  EXPECT_EQ(json_string_literal("quote \" and \\ and \n"), R"("quote \" and \\ and \n")");
}

}  // namespace
}  // namespace cadenzo
