#include <cctype>
#include <cstring>
#include <string>

#include "sys/VLSysInfo_p.h"

namespace VELLORA {
namespace sysinfo {

namespace {

struct Language {
    unsigned int lcid;
    // BCP 47 style tag (language[-Script]-COUNTRY) that POSIX locales are
    // matched against; a "_tradnl" suffix or an empty tag is never matched.
    const char* tag;
    const char* name;
};

// The Windows language identifiers with their published English names.
const Language kLanguages[] = {
    { 1025, "ar-SA", "Arabic (Saudi Arabia)" },
    { 1026, "bg-BG", "Bulgarian (Bulgaria)" },
    { 1027, "ca-ES", "Catalan (Catalan)" },
    { 1028, "zh-TW", "Chinese (Taiwan)" },
    { 1029, "cs-CZ", "Czech (Czech Republic)" },
    { 1030, "da-DK", "Danish (Denmark)" },
    { 1031, "de-DE", "German (Germany)" },
    { 1032, "el-GR", "Greek (Greece)" },
    { 1033, "en-US", "English (United States)" },
    { 1034, "es-ES_tradnl", "Spanish (Spain, Traditional Sort)" },
    { 1035, "fi-FI", "Finnish (Finland)" },
    { 1036, "fr-FR", "French (France)" },
    { 1037, "he-IL", "Hebrew (Israel)" },
    { 1038, "hu-HU", "Hungarian (Hungary)" },
    { 1039, "is-IS", "Icelandic (Iceland)" },
    { 1040, "it-IT", "Italian (Italy)" },
    { 1041, "ja-JP", "Japanese (Japan)" },
    { 1042, "ko-KR", "Korean (Korea)" },
    { 1043, "nl-NL", "Dutch (Netherlands)" },
    { 1044, "nb-NO", "Norwegian (Bokmal, Norway)" },
    { 1045, "pl-PL", "Polish (Poland)" },
    { 1046, "pt-BR", "Portuguese (Brazil)" },
    { 1047, "rm-CH", "Windows XP SP2 and later (downloadable); Windows Vista and later: Romansh (Switzerland)" },
    { 1048, "ro-RO", "Romanian (Romania)" },
    { 1049, "ru-RU", "Russian (Russia)" },
    { 1050, "hr-HR", "Windows 98/Me, Windows NT 4.0 and later: Croatian (Croatia)" },
    { 1051, "sk-SK", "Slovak (Slovakia)" },
    { 1052, "sq-AL", "Windows XP SP2 and later (downloadable); Windows Vista and later: Albanian (Albania)" },
    { 1053, "sv-SE", "Swedish (Sweden)" },
    { 1054, "th-TH", "Thai (Thailand)" },
    { 1055, "tr-TR", "Turkish (Turkey)" },
    { 1056, "ur-PK", "Windows 98/Me, Windows 2000 and later: Urdu (Islamic Republic of Pakistan)" },
    { 1057, "id-ID", "Windows 98/Me, Windows 2000 and later: Indonesian (Indonesia)" },
    { 1058, "uk-UA", "Windows 98/Me, Windows 2000 and later: Ukrainian (Ukraine)" },
    { 1059, "be-BY", "Windows 98/Me, Windows 2000 and later: Belarusian (Belarus)" },
    { 1060, "sl-SI", "Windows 98/Me, Windows 2000 and later: Slovenian (Slovenia)" },
    { 1061, "et-EE", "Windows 98/Me, Windows 2000 and later: Estonian (Estonia)" },
    { 1062, "lv-LV", "Windows 98/Me, Windows 2000 and later: Latvian (Latvia)" },
    { 1063, "lt-LT", "Windows 98/Me, Windows 2000 and later: Lithuanian (Lithuania)" },
    { 1064, "tg-Cyrl-TJ", "Windows Vista and later: Tajik (Tajikistan)" },
    { 1065, "fa-IR", "Windows 98/Me, Windows 2000 and later: Persian (Iran)" },
    { 1066, "vi-VN", "Windows 98/Me, Windows NT 4.0 and later: Vietnamese (Vietnam)" },
    { 1067, "hy-AM", "Windows 2000 and later: Armenian (Armenia)" },
    { 1068, "az-Latn-AZ", "Windows 98/Me, Windows 2000 and later: Azeri (Latin, Azerbaijan)" },
    { 1069, "eu-ES", "Windows 98/Me, Windows 2000 and later: Basque (Basque)" },
    { 1070, "hsb-DE", "Windows Vista and later: Upper Sorbian (Germany)" },
    { 1071, "mk-MK", "Windows 2000 and later: Macedonian (Former Yugoslav Republic of Macedonia)" },
    { 1072, "st-ZA", "Sutu (South Africa)" },
    { 1074, "tn-ZA", "Windows XP SP2 and later: Setswana/Tswana (South Africa)" },
    { 1076, "xh-ZA", "Windows XP SP2 and later: isiXhosa/Xhosa (South Africa)" },
    { 1077, "zu-ZA", "Windows XP SP2 and later: isiZulu/Zulu (South Africa)" },
    { 1078, "af-ZA", "Windows 98/Me, Windows 2000 and later: Afrikaans (South Africa)" },
    { 1079, "ka-GE", "Windows 2000 and later: Georgian (Georgia)" },
    { 1080, "fo-FO", "Windows 98/Me, Windows 2000 and later: Faroese (Faroe Islands)" },
    { 1081, "hi-IN", "Windows 2000 and later: Hindi (India)" },
    { 1082, "mt-MT", "Windows XP SP2 and later: Maltese (Malta)" },
    { 1083, "se-NO", "Windows XP SP2 and later: Sami (Northern, Norway)" },
    { 1086, "ms-MY", "Windows 2000 and later: Malay (Malaysia)" },
    { 1087, "kk-KZ", "Windows 2000 and later: Kazakh (Kazakhstan)" },
    { 1088, "ky-KG", "Windows XP and later: Kyrgyz (Kyrgyzstan)" },
    { 1089, "sw-KE", "Windows 2000 and later: Swahili (Kenya)" },
    { 1090, "tk-TM", "Windows Vista and later: Turkmen (Turkmenistan)" },
    { 1091, "uz-Latn-UZ", "Windows 2000 and later: Uzbek (Latin, Uzbekistan)" },
    { 1092, "tt-RU", "Windows XP and later: Tatar (Russia)" },
    { 1093, "bn-IN", "Windows XP SP2 and later: Bengali (India)" },
    { 1094, "pa-IN", "Windows XP and later: Punjabi (India)" },
    { 1095, "gu-IN", "Windows XP and later: Gujarati (India)" },
    { 1096, "or-IN", "Windows XP SP2 and later: Oriya (India)" },
    { 1097, "ta-IN", "Windows 2000 and later: Tamil (India)" },
    { 1098, "te-IN", "Windows XP and later: Telugu (India)" },
    { 1099, "kn-IN", "Windows XP and later: Kannada (India)" },
    { 1100, "ml-IN", "Windows XP SP2 and later: Malayalam (India)" },
    { 1101, "as-IN", "Windows Vista and later: Assamese (India)" },
    { 1102, "mr-IN", "Windows 2000 and later: Marathi (India)" },
    { 1103, "sa-IN", "Windows 2000 and later: Sanskrit (India)" },
    { 1104, "mn-MN", "Windows XP and later: Mongolian (Cyrillic, Mongolia)" },
    { 1105, "bo-CN", "Windows Vista and later: Tibetan (PRC)" },
    { 1106, "cy-GB", "Windows XP SP2 and later: Welsh (United Kingdom)" },
    { 1107, "km-KH", "Windows Vista and later: Khmer (Cambodia)" },
    { 1108, "lo-LA", "Windows Vista and later: Lao (Lao PDR)" },
    { 1109, "my-MM", "Burmese (Myanmar)" },
    { 1110, "gl-ES", "Windows XP and later: Galician (Galician)" },
    { 1111, "kok-IN", "Windows 2000 and later: Konkani (India)" },
    { 1114, "syr-SY", "Windows XP and later: Syriac (Syria)" },
    { 1115, "si-LK", "Windows Vista and later: Sinhala (Sri Lanka)" },
    { 1117, "iu-Cans-CA", "Windows Vista and later: Inuktitut (Syllabics, Canada)" },
    { 1118, "am-ET", "Windows Vista and later: Amharic (Ethiopia)" },
    { 1121, "ne-NP", "Windows XP SP2 and later: Nepali (Nepal)" },
    { 1122, "fy-NL", "Windows XP SP2 and later: Frisian (Netherlands)" },
    { 1123, "ps-AF", "Windows XP SP2 and later: Pashto (Afghanistan)" },
    { 1124, "fil-PH", "Windows XP SP2 and later: Filipino (Philippines)" },
    { 1125, "dv-MV", "Windows XP and later: Divehi (Maldives)" },
    { 1128, "ha-Latn-NG", "Windows Vista and later: Hausa (Latin, Nigeria)" },
    { 1130, "yo-NG", "Windows Vista and later: Yoruba (Nigeria)" },
    { 1131, "quz-BO", "Windows XP SP2 and later: Quechua (Bolivia)" },
    { 1132, "nso-ZA", "Windows XP SP2 and later: Sesotho sa Leboa/Northern Sotho (South Africa)" },
    { 1133, "ba-RU", "Windows Vista and later: Bashkir (Russia)" },
    { 1134, "lb-LU", "Windows XP SP2 and later: Luxembourgish (Luxembourg)" },
    { 1135, "kl-GL", "Windows Vista and later: Greenlandic (Greenland)" },
    { 1136, "ig-NG", "Windows Vista and later: Igbo (Nigeria)" },
    { 1144, "ii-CN", "Windows Vista and later: Yi (PRC)" },
    { 1146, "arn-CL", "Windows XP SP2 and later: Mapudungun (Chile)" },
    { 1148, "moh-CA", "Windows XP SP2 and later: Mohawk (Canada)" },
    { 1150, "br-FR", "Windows Vista and later: Breton (France)" },
    { 1152, "ug-CN", "Windows Vista and later: Uighur (PRC)" },
    { 1153, "mi-NZ", "Windows XP SP2 and later: Maori (New Zealand)" },
    { 1154, "oc-FR", "Windows Vista and later: Occitan (France)" },
    { 1156, "gsw-FR", "Windows Vista and later: Alsatian (France)" },
    { 1157, "sah-RU", "Windows Vista and later: Yakut (Russia)" },
    { 1158, "qut-GT", "Windows Vista and later: K'iche (Guatemala)" },
    { 1159, "rw-RW", "Windows Vista and later: Kinyarwanda (Rwanda)" },
    { 1160, "wo-SN", "Windows Vista and later: Wolof (Senegal)" },
    { 1164, "prs-AF", "Windows Vista and later: Dari (Afghanistan)" },
    { 2049, "ar-IQ", "Arabic (Iraq)" },
    { 2052, "zh-CN", "Chinese (PRC)" },
    { 2055, "de-CH", "German (Switzerland)" },
    { 2057, "en-GB", "English (United Kingdom)" },
    { 2058, "es-MX", "Spanish (Mexico)" },
    { 2060, "fr-BE", "French (Belgium)" },
    { 2064, "it-CH", "Italian (Switzerland)" },
    { 2066, "", "Windows 95, Windows NT 4.0 only: Korean (Johab)" },
    { 2067, "nl-BE", "Dutch (Belgium)" },
    { 2068, "nn-NO", "Norwegian (Nynorsk, Norway)" },
    { 2070, "pt-PT", "Portuguese (Portugal)" },
    { 2074, "sr-Latn-CS", "Serbian (Latin, Serbia)" },
    { 2077, "sv-FI", "Swedish (Finland)" },
    { 2080, "ur-IN", "Urdu (India)" },
    { 2092, "az-Cyrl-AZ", "Windows 98/Me, Windows 2000 and later: Azeri (Cyrillic, Azerbaijan)" },
    { 2094, "dsb-DE", "Windows Vista and later: Lower Sorbian (Germany)" },
    { 2107, "se-SE", "Windows XP SP2 and later: Sami (Northern, Sweden)" },
    { 2108, "ga-IE", "Windows XP SP2 and later: Irish (Ireland)" },
    { 2110, "ms-BN", "Windows 2000 and later: Malay (Brunei Darussalam)" },
    { 2115, "uz-Cyrl-UZ", "Windows 2000 and later: Uzbek (Cyrillic, Uzbekistan)" },
    { 2128, "mn-Mong-CN", "Windows Vista and later: Mongolian (Traditional Mongolian, PRC)" },
    { 2129, "dz-BT", "Windows Vista and later: Tibetan (Bhutan)" },
    { 2141, "iu-Latn-CA", "Windows XP SP2 and later: Inuktitut (Latin, Canada)" },
    { 2143, "tzm-Latn-DZ", "Windows Vista and later: Tamazight (Latin, Algeria)" },
    { 2155, "quz-EC", "Windows XP SP2 and later: Quechua (Ecuador)" },
    { 3073, "ar-EG", "Arabic (Egypt)" },
    { 3076, "zh-HK", "Chinese (Hong Kong SAR, PRC)" },
    { 3079, "de-AT", "German (Austria)" },
    { 3081, "en-AU", "English (Australia)" },
    { 3082, "es-ES", "Spanish (Spain, Modern Sort)" },
    { 3084, "fr-CA", "French (Canada)" },
    { 3098, "sr-Cyrl-CS", "Serbian (Cyrillic, Serbia)" },
    { 3131, "se-FI", "Windows XP SP2 and later: Sami (Northern, Finland)" },
    { 3179, "quz-PE", "Windows XP SP2 and later: Quechua (Peru)" },
    { 4097, "ar-LY", "Arabic (Libya)" },
    { 4100, "zh-SG", "Chinese (Singapore)" },
    { 4103, "de-LU", "German (Luxembourg)" },
    { 4105, "en-CA", "English (Canada)" },
    { 4106, "es-GT", "Spanish (Guatemala)" },
    { 4108, "fr-CH", "French (Switzerland)" },
    { 4122, "hr-BA", "Windows XP SP2 and later: Croatian (Bosnia and Herzegovina, Latin)" },
    { 4155, "smj-NO", "Windows XP SP2 and later: Sami (Lule, Norway)" },
    { 5121, "ar-DZ", "Arabic (Algeria)" },
    { 5124, "zh-MO", "Windows 98/Me, Windows XP and later: Chinese (Macao SAR)" },
    { 5127, "de-LI", "German (Liechtenstein)" },
    { 5129, "en-NZ", "English (New Zealand)" },
    { 5130, "es-CR", "Spanish (Costa Rica)" },
    { 5132, "fr-LU", "French (Luxembourg)" },
    { 5146, "bs-Latn-BA", "Windows XP SP2 and later: Bosnian (Bosnia and Herzegovina, Latin)" },
    { 5179, "smj-SE", "Windows XP SP2 and later: Sami (Lule, Sweden)" },
    { 6145, "ar-MA", "Arabic (Morocco)" },
    { 6153, "en-IE", "English (Ireland)" },
    { 6154, "es-PA", "Spanish (Panama)" },
    { 6156, "fr-MC", "French (Monaco)" },
    { 6170, "sr-Latn-BA", "Windows XP SP2 and later: Serbian (Bosnia and Herzegovina, Latin)" },
    { 6203, "sma-NO", "Windows XP SP2 and later: Sami (Southern, Norway)" },
    { 7169, "ar-TN", "Arabic (Tunisia)" },
    { 7177, "en-ZA", "English (South Africa)" },
    { 7178, "es-DO", "Spanish (Dominican Republic)" },
    { 7194, "sr-Cyrl-BA", "Windows XP SP2 and later: Serbian (Bosnia and Herzegovina, Cyrillic)" },
    { 7227, "sma-SE", "Windows XP SP2 and later: Sami (Southern, Sweden)" },
    { 8193, "ar-OM", "Arabic (Oman)" },
    { 8201, "en-JM", "English (Jamaica)" },
    { 8202, "es-VE", "Spanish (Venezuela)" },
    { 8218, "bs-Cyrl-BA", "Windows Vista and later: Bosnian (Bosnia and Herzegovina, Cyrillic)" },
    { 8251, "sms-FI", "Windows XP SP2 and later: Sami (Skolt, Finland)" },
    { 9217, "ar-YE", "Arabic (Yemen)" },
    { 9225, "en-029", "English (Caribbean)" },
    { 9226, "es-CO", "Spanish (Colombia)" },
    { 9275, "smn-FI", "Windows XP SP2 and later: Sami (Inari, Finland)" },
    { 10241, "ar-SY", "Arabic (Syria)" },
    { 10249, "en-BZ", "English (Belize)" },
    { 10250, "es-PE", "Spanish (Peru)" },
    { 11265, "ar-JO", "Arabic (Jordan)" },
    { 11273, "en-TT", "English (Trinidad and Tobago)" },
    { 11274, "es-AR", "Spanish (Argentina)" },
    { 12289, "ar-LB", "Arabic (Lebanon)" },
    { 12297, "en-ZW", "Windows 98/Me, Windows 2000 and later: English (Zimbabwe)" },
    { 12298, "es-EC", "Spanish (Ecuador)" },
    { 13313, "ar-KW", "Arabic (Kuwait)" },
    { 13321, "en-PH", "Windows 98/Me, Windows 2000 and later: English (Philippines)" },
    { 13322, "es-CL", "Spanish (Chile)" },
    { 14337, "ar-AE", "Arabic (U.A.E.)" },
    { 14346, "es-UY", "Spanish (Uruguay)" },
    { 15361, "ar-BH", "Arabic (Bahrain)" },
    { 15370, "es-PY", "Spanish (Paraguay)" },
    { 16385, "ar-QA", "Arabic (Qatar)" },
    { 16393, "en-IN", "Windows Vista and later: English (India)" },
    { 16394, "es-BO", "Spanish (Bolivia)" },
    { 17417, "en-MY", "Windows Vista and later: English (Malaysia)" },
    { 17418, "es-SV", "Spanish (El Salvador)" },
    { 18441, "en-SG", "Windows Vista and later: English (Singapore)" },
    { 18442, "es-HN", "Spanish (Honduras)" },
    { 19466, "es-NI", "Spanish (Nicaragua)" },
    { 20490, "es-PR", "Spanish (Puerto Rico)" },
    { 21514, "es-US", "Windows Vista and later: Spanish (United States)" },
};

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Tag {
    std::string language;
    std::string script;
    std::string country;
};

Tag splitTag(const char* tag)
{
    Tag t;
    std::string s = tag;
    size_t first = s.find('-');
    t.language = s.substr(0, first);
    if (first == std::string::npos)
        return t;
    size_t second = s.find('-', first + 1);
    if (second == std::string::npos) {
        t.country = s.substr(first + 1);
    } else {
        t.script = s.substr(first + 1, second - first - 1);
        t.country = s.substr(second + 1);
    }
    return t;
}

} // namespace

unsigned int lcidForLocale(const std::string& locale)
{
    // language[_COUNTRY][.codeset][@modifier]
    std::string name = locale;
    std::string modifier;
    size_t at = name.find('@');
    if (at != std::string::npos) {
        modifier = lower(name.substr(at + 1));
        name.resize(at);
    }
    size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    if (name == "C" || name == "POSIX")
        return 1033;
    size_t sep = name.find_first_of("_-");
    std::string language = lower(name.substr(0, sep));
    std::string country = sep == std::string::npos ? std::string() : name.substr(sep + 1);
    for (char& c : country)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (language.empty())
        return 0;
    // Older or other codes glibc still uses for the same languages.
    if (language == "no")
        language = "nb";
    else if (language == "iw")
        language = "he";
    else if (language == "in")
        language = "id";
    else if (language == "tl")
        language = "fil";
    // Serbia and Montenegro split after the table was made.
    if (language == "sr" && (country == "RS" || country == "ME"))
        country = "CS";
    std::string script;
    if (modifier == "latin")
        script = "Latn";
    else if (modifier == "cyrillic")
        script = "Cyrl";
    else if (language == "sr")
        script = "Cyrl"; // glibc's sr_RS is Cyrillic

    unsigned int byCountry = 0;
    unsigned int byLanguage = 0;
    for (const Language& l : kLanguages) {
        if (!l.tag[0] || std::strstr(l.tag, "_tradnl"))
            continue;
        Tag t = splitTag(l.tag);
        if (t.language != language)
            continue;
        if (!byLanguage)
            byLanguage = l.lcid;
        if (t.country == country) {
            if (script.empty() || t.script.empty() || t.script == script)
                return l.lcid;
            if (!byCountry)
                byCountry = l.lcid;
        }
    }
    return byCountry ? byCountry : byLanguage;
}

const char* languageName(unsigned int lcid)
{
    for (const Language& l : kLanguages) {
        if (l.lcid == lcid)
            return l.name;
    }
    return "Undef";
}

} // namespace sysinfo
} // namespace VELLORA
