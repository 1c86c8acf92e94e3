// What a broker may send the box: a show message (an id, a name or JSON),
// and camera names from the catalogue as they go into the discovery
// configs, which must stay valid JSON whatever the names hold.
#include "mqtt/MqttTopics.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    ShowMessage show;
    std::string why;
    if (parseShowMessage(text, show, why) && (show.camera.empty() || show.seconds < 5 || show.seconds > 3600))
        std::abort();
    MqttBox box { "tv1", "homeassistant", "1.0.0", "http://127.0.0.1:8080/" };
    for (const RetainedMessage& m : discoveryConfigs(box, { { "00aa", text }, { "11bb", text.substr(0, size / 2) } }))
        if (nlohmann::json::parse(m.payload, nullptr, false).is_discarded())
            std::abort();
    return 0;
}
