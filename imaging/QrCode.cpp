#include "imaging/QrCode.h"

#include <memory>
#include <qrencode.h>

QrModules encodeQr(const std::string& text)
{
    QrModules out;
    if (text.empty())
        return out;
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M),
                                                    QRcode_free);
    if (!code || code->width <= 0)
        return out;
    out.size = code->width;
    out.dark.resize(static_cast<std::size_t>(out.size) * out.size);
    for (std::size_t i = 0; i < out.dark.size(); ++i)
        out.dark[i] = code->data[i] & 1;
    return out;
}
