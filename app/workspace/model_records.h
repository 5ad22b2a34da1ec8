// The model catalogue as the user's container keeps it, and the model of one thread:
// read with the service's snake_case keys, written to the page in camelCase. No key is
// required; null stands for absent only where a field is optional. `tiers` is handed on
// as whatever JSON it is, its objects' members in ascending key order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_record.h"

namespace app::workspace {

// One row of the catalogue's lists, and also the type of ModelsResponse::current. The optional
// texts tell absent from empty; a plain member whose key is missing keeps an empty text or false,
// so the two cases look alike there.
struct ModelListEntry {
  std::string model_id;
  std::optional<std::string> alias;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::string provider;
  bool supports_image = false;
  bool supports_video = false;
  std::optional<std::string> tier;
  bool featured = false;
  std::optional<std::string> source;
  bool is_default = false;
  bool is_current = false;
};
// field() takes the service's key and front() the page's, so "model_id" is read and "modelId"
// written. Keys of one word, such as "alias" or "tier", are the same on both sides and have no
// front(). A new plain member needs or_default() to keep its key from being required.
constexpr auto json_record(base::json::For<ModelListEntry>) {
  using base::json::field;
  using T = ModelListEntry;
  return base::json::record<T>("ModelListEntry", field<&T::model_id>("model_id").front("modelId").or_default(),
                               field<&T::alias>("alias"), field<&T::name>("name"),
                               field<&T::description>("description"), field<&T::provider>("provider").or_default(),
                               field<&T::supports_image>("supports_image").front("supportsImage").or_default(),
                               field<&T::supports_video>("supports_video").front("supportsVideo").or_default(),
                               field<&T::tier>("tier"), field<&T::featured>("featured").or_default(),
                               field<&T::source>("source"),
                               field<&T::is_default>("is_default").front("isDefault").or_default(),
                               field<&T::is_current>("is_current").front("isCurrent").or_default());
}

// The model of one thread. It repeats most members of ModelListEntry, without `featured` and
// `is_current` but with `is_override` and `default_model`. The two types share no base, so a
// change to a common member has to be made in both, and in both records.
struct CurrentModelInfo {
  std::string model_id;
  std::optional<std::string> alias;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::string provider;
  bool supports_image = false;
  bool supports_video = false;
  std::optional<std::string> tier;
  std::optional<std::string> source;
  bool is_default = false;
  bool is_override = false;
  std::string default_model;
};
// `default_model` is a plain text here, so a missing key reads as empty, whereas ModelsResponse
// keeps it optional and can tell the two apart.
constexpr auto json_record(base::json::For<CurrentModelInfo>) {
  using base::json::field;
  using T = CurrentModelInfo;
  return base::json::record<T>("CurrentModelInfo", field<&T::model_id>("model_id").front("modelId").or_default(),
                               field<&T::alias>("alias"), field<&T::name>("name"),
                               field<&T::description>("description"), field<&T::provider>("provider").or_default(),
                               field<&T::supports_image>("supports_image").front("supportsImage").or_default(),
                               field<&T::supports_video>("supports_video").front("supportsVideo").or_default(),
                               field<&T::tier>("tier"), field<&T::source>("source"),
                               field<&T::is_default>("is_default").front("isDefault").or_default(),
                               field<&T::is_override>("is_override").front("isOverride").or_default(),
                               field<&T::default_model>("default_model").front("defaultModel").or_default());
}

// The three lists are read independently of each other: nothing here compares them or removes a
// model that stands in more than one.
struct ModelsResponse {
  std::vector<ModelListEntry> models;
  std::vector<ModelListEntry> featured_models;
  std::vector<ModelListEntry> more_models;
  // Kept as raw JSON, so its shape can change without a change here. nlohmann::json stores an
  // object's members sorted by key, so the service's own order is lost.
  std::optional<nlohmann::json> tiers;
  // Empty when the key is absent or null. An empty object is something else: it gives an entry
  // whose `model_id` is empty and whose flags are false.
  std::optional<ModelListEntry> current;
  std::optional<std::string> default_model;
  bool is_override = false;
};
// Lists that are missing read as empty, and a missing `is_override` as false. `tiers`, `current`
// and `default_model` have no or_default(), because an optional already has a state for absent.
constexpr auto json_record(base::json::For<ModelsResponse>) {
  using base::json::field;
  using T = ModelsResponse;
  return base::json::record<T>("ModelsResponse", field<&T::models>("models").or_default(),
                               field<&T::featured_models>("featured_models").front("featuredModels").or_default(),
                               field<&T::more_models>("more_models").front("moreModels").or_default(),
                               field<&T::tiers>("tiers"), field<&T::current>("current"),
                               field<&T::default_model>("default_model").front("defaultModel"),
                               field<&T::is_override>("is_override").front("isOverride").or_default());
}

// The body of a switch: both texts as the page gave them.
struct SwitchModelRequest {
  // Neither member is optional, so an empty text is the only sign of a value that was not given.
  std::string thread_id;
  std::string model;
};
// Unlike the records above, this one declares no page-side names and no defaults: "thread_id"
// stays in snake_case in both directions, and neither key is marked as one that may be missing.
constexpr auto json_record(base::json::For<SwitchModelRequest>) {
  using base::json::field;
  using T = SwitchModelRequest;
  return base::json::record<T>("SwitchModelRequest", field<&T::thread_id>("thread_id"), field<&T::model>("model"));
}

}  // namespace app::workspace
