#include "app/context.hpp"

namespace cadenzo::app {

Result<AppContext> build_compiled_in_context() {
  return AppContext{config::app_config(),          config::AssetTable::compiled_in(),
                    config::default_window_icon(), std::nullopt,
                    config::package_info(),        config::PermissionSet::compiled_in()};
}

}  // namespace cadenzo::app
