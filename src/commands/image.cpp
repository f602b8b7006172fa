#include "commands/image.hpp"

#include "bridge/args.hpp"

namespace cadenzo::commands {

Result<std::shared_ptr<Image>> image_from_description(const Json& description,
                                                      const ResourceTable& table) {
  if (description.is_string())
    return make_error("expected RGBA image data, found a file path");
  if (description.is_array())
    return make_error("expected RGBA image data, found raw bytes");
  if (description.is_number_integer() || description.is_number_unsigned()) {
    auto rid = bridge::Decoder<ResourceId>::decode(description);
    if (rid) {
      if (auto image = table.get_as<Image>(*rid))
        return image;
      return make_error(shell::invalid_resource_id(*rid));
    }
  }
  if (description.is_object() && description.contains("rgba") && description.contains("width") &&
      description.contains("height")) {
    auto rgba = bridge::Decoder<std::vector<std::uint8_t>>::decode(description["rgba"]);
    auto width = bridge::Decoder<std::uint32_t>::decode(description["width"]);
    auto height = bridge::Decoder<std::uint32_t>::decode(description["height"]);
    if (rgba && width && height)
      return std::make_shared<Image>(std::move(rgba).value(), *width, *height);
  }
  return make_error(kNotAnImageError);
}

}  // namespace cadenzo::commands
