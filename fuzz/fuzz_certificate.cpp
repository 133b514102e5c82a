// Arbitrary bytes as a downloaded certificate file: reading the PEM block and the X.509 inside,
// describing its names and date, and matching it against a key must be safe. Input that starts
// like DER is armoured first, so that the mutations reach the certificate parser directly.
#include "base/Errors.h"
#include "certs/CertificateCheck.h"

#include <cstddef>
#include <cstdint>
#include <openssl/evp.h>
#include <string>

namespace {

std::string Armoured(std::string_view der) {
    std::string base64(4 * ((der.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                       reinterpret_cast<const unsigned char*>(der.data()),
                                       static_cast<int>(der.size()));
    base64.resize(static_cast<size_t>(length));
    std::string text = "-----BEGIN CERTIFICATE-----\n";
    for (size_t i = 0; i < base64.size(); i += 64)
        text += base64.substr(i, 64) + "\n";
    return text + "-----END CERTIFICATE-----\n";
}

// A small key in clear: INTEGER 0 and eight INTEGERs, the modulus 0x00 0xC5.
const std::string kKey = "-----BEGIN RSA PRIVATE KEY-----\n"
                         "MBwCAQACAgDFAgEDAgEBAgEBAgEBAgEBAgEBAgEB\n"
                         "-----END RSA PRIVATE KEY-----\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text =
        !bytes.empty() && bytes[0] == 0x30 ? Armoured(bytes) : std::string(bytes);
    try {
        const cq::CertificateContent content = cq::ReadCertificate(text, "", "c");
        (void)cq::LabelledNameText(content.Subject);
        (void)cq::LabelledNameText(content.Issuer);
        (void)cq::FormatCertificateDate(content.NotAfter);
        (void)cq::IsExpiredAt(content.NotAfter, std::chrono::system_clock::now());
        cq::CheckKeyMatch(content, kKey, "c", "k", "");
    } catch (const cq::Exception&) {
    }
    return 0;
}
