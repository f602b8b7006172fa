#include "config/context.hpp"

namespace cadenzo::config {

Result<AppContext> build_compiled_in_context() {
  return AppContext{app_config(),          AssetTable::compiled_in(),
                    default_window_icon(), std::nullopt,
                    package_info(),        PermissionSet::compiled_in()};
}

}  // namespace cadenzo::config
