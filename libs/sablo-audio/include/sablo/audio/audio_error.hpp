#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace sablo::audio {

enum class AudioErrorKind { Decode, Playback };

// The audio library's one error; what() is the display text, detail() the library's own text.
class AudioError : public std::runtime_error {
public:
    static AudioError decode(std::string_view detail);
    static AudioError playback(std::string_view detail);

    AudioErrorKind kind() const noexcept { return kind_; }
    std::string const& detail() const noexcept { return detail_; }

private:
    AudioError(AudioErrorKind kind, std::string const& text, std::string_view detail);
    AudioErrorKind kind_;
    std::string detail_;
};

}   // namespace sablo::audio
