#include "shell/failed_load_page.hpp"

#include <gtest/gtest.h>

namespace cadenzo::shell {
namespace {

TEST(FailedLoadPage, NamesTheServiceEscapedWithOneSentenceAndARetryButton) {
  const std::string page = failed_load_page("Mix <&> \"Co\"", LoadFailure::HostNotFound);
  EXPECT_NE(page.find("<title>Mix &lt;&amp;&gt; &quot;Co&quot;</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Mix &lt;&amp;&gt; &quot;Co&quot;</h1>"), std::string::npos);
  EXPECT_EQ(page.find("Mix <&>"), std::string::npos);
  EXPECT_NE(page.find(">The service&#39;s address could not be found.</p>"), std::string::npos);
  EXPECT_NE(page.find("onclick=\"location.reload()\">Retry</button>"), std::string::npos);
}

}  // namespace
}  // namespace cadenzo::shell
