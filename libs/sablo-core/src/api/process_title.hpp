#pragma once
#include <string>
#include <string_view>

#include "sablo/core/api/upload_text_options.hpp"

namespace sablo::core {

// Strips noise, then slugs, as the options ask.
std::string process_title(std::string_view title, UploadTextOptions const& options);

}   // namespace sablo::core
