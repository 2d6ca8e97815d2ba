/*
 * Each factory puts its kind's prefix before the library's text for what() and keeps the bare text
 * for detail(): decode("x") displays as "decode error: x".
 */
#include "sablo/audio/audio_error.hpp"

#include <fmt/format.h>

namespace sablo::audio {

AudioError::AudioError(AudioErrorKind kind, std::string const& text, std::string_view detail)
    : std::runtime_error(text), kind_(kind), detail_(detail)
{}

AudioError AudioError::decode(std::string_view detail)
{
    return {AudioErrorKind::Decode, fmt::format("decode error: {}", detail), detail};
}

AudioError AudioError::playback(std::string_view detail)
{
    return {AudioErrorKind::Playback, fmt::format("playback error: {}", detail), detail};
}

}   // namespace sablo::audio
