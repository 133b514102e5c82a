#include "certs/RsaRequest.h"

#include "RequestChecks.h"
#include "TestSupport.h"
#include "base/Errors.h"
#include "base/FileUtil.h"
#include "base/StringUtil.h"
#include "base/TextCodec.h"
#include "certs/PemArmour.h"
#include "certs/PublicKeyAct.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <sys/stat.h>

namespace cq {
namespace {

using test::ReadFile;
using test::WriteFile;

using test::SampleSubject;

class RsaRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseProgramFolder(dir.path());
        test::InstallActTemplates(dir.path());
    }
    std::string folder() const { return dir.path() + "ivan.petrov@mail.example/"; }
    std::string keyPath() const { return folder() + "Certificate.key"; }
    RsaRequestResult Make(const SubjectData& subject = SampleSubject()) {
        return MakeRsaRequest("Certificate.key", subject);
    }
    void PlaceOlderKey(const std::string& bytes) {
        ForceDirectories(folder());
        WriteFile(keyPath(), bytes);
    }

    test::TempDir dir;
    test::RecordingDialogs dialogs;
};

TEST_F(RsaRequestTest, RequestIsSignedAndHoldsTheSubjectInOrder) {
    RsaRequestResult result = Make();
    ASSERT_EQ(result.outcome, RequestOutcome::Made);
    result.files.Commit();
    WriteFile(dir / "request.pem", result.requestText);
    const test::ToolResult verify =
        test::Openssl({"req", "-verify", "-noout", "-in", dir / "request.pem"});
    EXPECT_EQ(verify.status, 0) << verify.err;

    const std::string der = test::RequestDerFromText(result.requestText);
    const std::vector<test::NameEntry> expected = {
        {"2.5.4.6", V_ASN1_PRINTABLESTRING, "ru"},
        {"2.5.4.8", V_ASN1_PRINTABLESTRING, ""},
        {"2.5.4.7", V_ASN1_PRINTABLESTRING, "Moscow"},
        {"2.5.4.10", V_ASN1_PRINTABLESTRING, "Firm Ltd"},
        {"2.5.4.11", V_ASN1_PRINTABLESTRING, "IT"},
        {"2.5.4.3", V_ASN1_PRINTABLESTRING, "Ivan Petrov"},
        {"1.2.840.113549.1.9.1", V_ASN1_IA5STRING, "ivan.petrov@mail.example"},
    };
    test::ExpectRequestSubject(der, expected);
    // Version, the empty state value, the word-sized exponent, the empty attributes and the
    // signature algorithm right after them.
    EXPECT_EQ(der.substr(8, 3), std::string("\x02\x01\x00", 3));
    EXPECT_NE(der.find(std::string("\x06\x03\x55\x04\x08\x13\x00", 7)), std::string::npos);
    const size_t exponent = der.find(std::string("\x02\x04\x00\x01\x00\x01", 6));
    ASSERT_NE(exponent, std::string::npos);
    EXPECT_EQ(der.substr(exponent - 132, 4), std::string("\x02\x81\x81\x00", 4));
    EXPECT_EQ(der.substr(exponent + 6, 2), std::string("\xa0\x00", 2));
    EXPECT_EQ(der.substr(exponent + 8, 2), "\x30\x0d");
    EXPECT_EQ(der.substr(exponent + 12, 9), "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x05");
}

TEST_F(RsaRequestTest, RequestTextHasCrLfLinesOf64AndNoEmptyLine) {
    RsaRequestResult result = Make();
    result.files.Commit();
    const std::string& text = result.requestText;
    ASSERT_TRUE(text.starts_with("-----BEGIN NEW CERTIFICATE REQUEST-----\r\n"));
    ASSERT_TRUE(text.ends_with("\r\n-----END NEW CERTIFICATE REQUEST-----\r\n"));
    EXPECT_TRUE(test::HasOnlyCrLfLines(text));
    std::vector<std::string> lines = Split(text, "\r\n");
    lines.pop_back();
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_FALSE(lines[i].empty());
        if (i + 2 < lines.size())
            EXPECT_EQ(lines[i].size(), 64u) << i;
        else
            EXPECT_LE(lines[i].size(), 64u);
    }
}

TEST_F(RsaRequestTest, KeyFileDecryptsWithThePasswordToTheRequestsKey) {
    RsaRequestResult result = Make();
    result.files.Commit();
    const std::string der = test::RequestDerFromText(result.requestText);
    const std::string key = ReadFile(keyPath());
    EXPECT_TRUE(key.starts_with("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
                                "DEK-Info: DES-EDE3-CBC,"));
    EXPECT_EQ(key.find('\r'), std::string::npos);
    const size_t iv = key.find("CBC,") + 4;
    EXPECT_EQ(key.substr(iv + 16, 2), "\n\n");
    EXPECT_EQ(key.substr(iv, 16).find_first_not_of("0123456789ABCDEF"), std::string::npos);

    const test::KeyFacts facts = test::ReadKeyFile(keyPath(), "Secret1");
    ASSERT_TRUE(facts.loaded);
    EXPECT_EQ(facts.modulusHex, test::RequestModulusHex(der));
    EXPECT_EQ(facts.pBits, 512);
    EXPECT_EQ(facts.qBits, 512);
    EXPECT_TRUE(facts.pTopTwoSet);
    EXPECT_TRUE(facts.qTopTwoSet);
    EXPECT_FALSE(test::ReadKeyFile(keyPath(), "secret1").loaded);

    const test::ToolResult modulus =
        test::Openssl({"rsa", "-in", keyPath(), "-passin", "pass:Secret1", "-noout", "-modulus"});
    EXPECT_EQ(modulus.out, "Modulus=" + facts.modulusHex + "\n") << modulus.err;

    // d, the two exponents and the coefficient agree with p, q and e.
    const test::ToolResult check =
        test::Openssl({"rsa", "-in", keyPath(), "-passin", "pass:Secret1", "-noout", "-check"});
    EXPECT_EQ(check.out, "RSA key ok\n") << check.err;

    struct stat info {};
    ASSERT_EQ(::stat(keyPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RsaRequestTest, PasswordIsUsedAsWindows1251BytesUntrimmed) {
    struct Case {
        std::string password;
        std::string right;
        std::string wrong;
    };
    const Case cases[] = {
        {"   ", "   ", " "},
        {"пароль", ToCp1251("пароль"), "пароль"},
    };
    for (const Case& c : cases) {
        SubjectData subject = SampleSubject();
        subject.Password = c.password;
        dialogs.answerNext(true);
        RsaRequestResult result = Make(subject);
        result.files.Commit();
        EXPECT_TRUE(test::ReadKeyFile(keyPath(), c.right).loaded) << c.password;
        EXPECT_FALSE(test::ReadKeyFile(keyPath(), c.wrong).loaded) << c.password;
    }
}

TEST_F(RsaRequestTest, EmptyPasswordWritesTheKeyInClear) {
    SubjectData subject = SampleSubject();
    subject.Password.clear();
    RsaRequestResult result = Make(subject);
    result.files.Commit();
    const std::string key = ReadFile(keyPath());
    EXPECT_TRUE(key.starts_with("-----BEGIN RSA PRIVATE KEY-----\nMII"));
    EXPECT_TRUE(test::ReadKeyFile(keyPath(), "").loaded);
}

TEST_F(RsaRequestTest, ActPiecesOfARealKey) {
    RsaRequestResult result = Make();
    result.files.Commit();
    const std::string der = test::RequestDerFromText(result.requestText);
    const size_t modulusAt = der.find(std::string("\x02\x81\x81\x00", 4)) + 4;
    const std::string modulus = der.substr(modulusAt, 128);
    const ActPieces pieces = CutActPieces(der, modulus);
    EXPECT_EQ(pieces.Prefix, "81 8a 02 81 81 00");
    // The modulus pairs and the 02 that follows them, laid out as bytes 7 to 135 of the span.
    std::string pairs = ReplaceText(pieces.Modulus, "\\par\r\n", " ");
    pairs = ReplaceText(pairs, "  ", " ");
    EXPECT_EQ(pairs,
              ReplaceText(ReplaceText(HexText(modulus + "\x02"), "\\par\r\n", " "), "  ", " "));
    // Bytes 7 to 16 of the span fill the rest of the first act line: 10 pairs, 10 separators.
    EXPECT_EQ(pieces.Modulus.find("\\par\r\n"), 30u);
    EXPECT_EQ(pieces.Modulus.size(), 434u);
    EXPECT_EQ(pieces.Postfix, "04  00");
    EXPECT_EQ(pieces.Exponent, "01 00 01");
    EXPECT_EQ(pieces.PublicKey, HexText(der.substr(modulusAt - 6, 140)));

    // The act in the folder shows those pieces.
    const std::string act = ReadFile(folder() + "ivan.petrov@mail.example.rtf");
    EXPECT_NE(act.find(pieces.Modulus), std::string::npos);
    EXPECT_NE(act.find("Ivan.Petrov@Mail.example"), std::string::npos);
    EXPECT_NE(act.find("Russia(ru)"), std::string::npos);
    EXPECT_EQ(act.find('$'), std::string::npos);
    EXPECT_TRUE(test::HasOnlyCrLfLines(act));
}

TEST(ActPieces, ModulusNotFoundGivesTheBareModulus) {
    const ActPieces pieces = CutActPieces("\x30\x03\x02\x01\x05", "\x11\x22");
    EXPECT_EQ(pieces.PublicKey, "11 22");
    EXPECT_TRUE(pieces.Prefix.empty() && pieces.Modulus.empty() && pieces.Postfix.empty() &&
                pieces.Exponent.empty());
}

TEST_F(RsaRequestTest, RecordIsWindows1251WithCrLfAndEmailAsEntered) {
    SubjectData subject = SampleSubject();
    subject.Organization = "Firm";
    subject.OpenPassw = true;
    RsaRequestResult result = Make(subject);
    result.files.Commit();
    const std::string record = ReadFile(folder() + "Request.ini");
    EXPECT_TRUE(test::HasOnlyCrLfLines(record));
    EXPECT_NE(record.find("Email=Ivan.Petrov@Mail.example\r\n"), std::string::npos);
    EXPECT_NE(record.find("Password=Secret1\r\n"), std::string::npos);
}

TEST_F(RsaRequestTest, DeclinedReplacementTouchesNothing) {
    PlaceOlderKey("older key");
    dialogs.answerNext(false);
    RsaRequestResult result = Make();
    EXPECT_EQ(result.outcome, RequestOutcome::Declined);
    EXPECT_TRUE(result.requestText.empty());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "question");
    EXPECT_EQ(dialogs.boxes[0].text, kReplaceKeyQuestion);
    EXPECT_EQ(dialogs.boxes[0].caption, ApplicationTitle());
    result = RsaRequestResult();
    EXPECT_EQ(ReadFile(keyPath()), "older key");
    EXPECT_FALSE(FileExists(folder() + "Request.ini"));
    EXPECT_FALSE(FileExists(folder() + "ivan.petrov@mail.example.rtf"));
}

// A folder of a GOST request has no key file, only its record and perhaps its certificate; a new
// request there would drop the container's name from the record, so it asks first as well.
TEST_F(RsaRequestTest, FolderWithRecordOrCertificateAsksBeforeReplacing) {
    for (const char* file : {"Request.ini", "Certificate.cer"}) {
        SCOPED_TRACE(file);
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        WriteFile(folder() + file, "older");
        dialogs.boxes.clear();
        dialogs.answerNext(false);
        RsaRequestResult result = Make();
        EXPECT_EQ(result.outcome, RequestOutcome::Declined);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text, kReplaceKeyQuestion);
        result = RsaRequestResult();
        EXPECT_EQ(ReadFile(folder() + file), "older");
        EXPECT_FALSE(FileExists(keyPath()));
    }
}

TEST_F(RsaRequestTest, AcceptedReplacementKeepsTheOlderKeyUntilSettled) {
    PlaceOlderKey("older key");
    {
        dialogs.answerNext(true);
        RsaRequestResult result = Make();
        ASSERT_EQ(result.outcome, RequestOutcome::Made);
        EXPECT_EQ(ReadFile(keyPath() + ".bak"), "older key");
        EXPECT_NE(ReadFile(keyPath()), "older key");
    } // dropped unsettled: the older key comes back
    EXPECT_EQ(ReadFile(keyPath()), "older key");
    EXPECT_FALSE(FileExists(keyPath() + ".bak"));

    dialogs.answerNext(true);
    RsaRequestResult result = Make();
    result.files.Commit();
    EXPECT_NE(ReadFile(keyPath()), "older key");
    EXPECT_FALSE(FileExists(keyPath() + ".bak"));
}

// The three files are put in place together, once all of them are written: one that cannot be
// written leaves the folder as it was.
TEST_F(RsaRequestTest, FailingFileLeavesTheFolderAsItWas) {
    struct Case {
        const char* blocked; // a folder in the place of this file makes its writing fail
        bool olderKey;       // with an older key, every file returns to what it was
        bool actStays;
        bool recordStays;
    };
    const Case cases[] = {
        {"Request.ini", true, false, false},
        {"Request.ini", false, false, false},
        {"ivan.petrov@mail.example.rtf", true, false, false},
        {"ivan.petrov@mail.example.rtf", false, false, false},
        {"Certificate.key", false, false, false},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.blocked) + (c.olderKey ? ", older key" : "");
        std::filesystem::remove_all(folder());
        ForceDirectories(folder() + c.blocked);
        if (c.olderKey)
            PlaceOlderKey("older key");
        dialogs.answerNext(true);
        EXPECT_THROW(Make(), EOSError) << name;
        if (c.olderKey) {
            EXPECT_EQ(ReadFile(keyPath()), "older key") << name;
        } else {
            EXPECT_FALSE(FileExists(keyPath())) << name;
        }
        EXPECT_FALSE(FileExists(keyPath() + ".bak")) << name;
        EXPECT_EQ(FileExists(folder() + "ivan.petrov@mail.example.rtf"), c.actStays) << name;
        EXPECT_EQ(FileExists(folder() + "Request.ini"), c.recordStays) << name;
        // No temporary file is left behind.
        for (const auto& entry : std::filesystem::directory_iterator(folder()))
            EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "Certificate.key" ||
                        entry.path().filename() == "ivan.petrov@mail.example.rtf")
                << name << ": " << entry.path();
    }
}

TEST_F(RsaRequestTest, MissingTemplateMakesNoActAndNoError) {
    ::unlink((dir.path() + kRsaActTemplate).c_str());
    RsaRequestResult result = Make();
    result.files.Commit();
    EXPECT_EQ(result.outcome, RequestOutcome::Made);
    EXPECT_FALSE(FileExists(folder() + "ivan.petrov@mail.example.rtf"));
    EXPECT_TRUE(FileExists(folder() + "Request.ini"));
}

TEST(PemArmour, LineEndsAndExactlyFilledLastLine) {
    EXPECT_EQ(PemArmour("X", "abc"), "-----BEGIN X-----\nYWJj\n-----END X-----\n");
    const std::string full = PemArmour("X", std::string(48, 'a'));
    std::string line; // Base64 of 48 bytes "a" fills one line of 64 exactly
    for (int i = 0; i < 16; ++i)
        line += "YWFh";
    EXPECT_EQ(full, "-----BEGIN X-----\n" + line + "\n-----END X-----\n");
    EXPECT_EQ(PemArmour("X", "abc", "H: 1\n"),
              "-----BEGIN X-----\nH: 1\n\nYWJj\n-----END X-----\n");
    EXPECT_EQ(RequestTextFromPem(full),
              Split(full, "\n")[0] + "\r\n" + Split(full, "\n")[1] + "\r\n-----END X-----\r\n");
}

} // namespace
} // namespace cq
