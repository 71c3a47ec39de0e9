/*
 * Produces settings text for tests and applies a byte-wise line cipher to it. threeFirmIni()
 * returns plain text, which a test can pass through classicCipher() to get the enciphered form.
 * Both work purely in memory and keep no state between calls.
 */
#include "support/classicsettings.h"

#include <QList>

namespace orva::test {

// The key must not be empty, since it is indexed and its size is a divisor. Line ends are
// normalised: a bare LF comes out as CR LF, while a last line without a line end stays without
// one.
QByteArray classicCipher(const QByteArray& text, bool decipher, const QByteArray& key) {
    QByteArray out;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        int k = 0;
        for (char ch : line) {
            const int c = static_cast<unsigned char>(ch);
            // A blank uses up no key byte, so the next character takes the key byte the blank
            // would have had.
            if (c == 32) {
                out += ch;
                continue;
            }
            const int kb = static_cast<unsigned char>(key[k]);
            int r = decipher ? c - kb : c + kb;
            // The wrap is by 255, not 256. With key byte 65, 200 enciphers to 265 - 255 = 10, and
            // 10 deciphers to -55 + 255 = 200.
            if (r > 255)
                r -= 255;
            if (r < 0)
                r += 255;
            out += static_cast<char>(r);
            k = (k + 1) % key.size();
        }
        out += "\r\n";
    }
    out.chop(2);  // split() made one empty line after the final line end
    return out;
}

QByteArray threeFirmIni() {
    static const char* const sections[] = {"IDFirm",
                                           "IDDirectory",
                                           "IDLastSynch",
                                           "IDSchedule",
                                           "IDUser",
                                           "IDPassword",
                                           "IDIncDroppedClients",
                                           "IDIncClosedProjects",
                                           "IDProjForSelEmpActive",
                                           "IDProjForSelEmpRng1",
                                           "IDProjForSelEmpRng2",
                                           "IDProjForSelEmpList",
                                           "IDProjForSelEmpUseList",
                                           "IDProjForSelCltActive",
                                           "IDProjForSelCltRng1",
                                           "IDProjForSelCltRng2",
                                           "IDProjForSelCltList",
                                           "IDProjForSelCltUseList",
                                           "IDSelProjActive",
                                           "IDSelProjRng1",
                                           "IDSelProjRng2",
                                           "IDSelProjList",
                                           "IDSelProjUseList",
                                           "IDHandleMissedEvents",
                                           "IDHandleMissedEventsHours",
                                           "IDCltActionOverride"};
    const QList<QByteArray> keys = {kFirmA, kFirmB, kFirmC};
    QByteArray ini;
    for (const char* name : sections) {
        // As a QByteArray the name is compared by content below, not by pointer.
        const QByteArray s(name);
        ini += '[' + s + "]\r\n";
        // The firm index picks the value, so each firm can be told apart: IDUser gets IDUser-0,
        // IDUser-1 and IDUser-2. IDLastSynch gives the firms a number, a word and unusable text,
        // and firm 0's schedule has a double blank and a trailing one that a reader has to cope
        // with.
        for (int i = 0; i < 3; ++i) {
            QByteArray value;
            if (s == "IDFirm")
                value = QByteArray("Firm ") + char('a' + i);
            else if (s == "IDDirectory")
                value = "/srv/data/f" + QByteArray::number(i) + "/";
            else if (s == "IDLastSynch")
                value = i == 0 ? "46005.5" : i == 1 ? "NEW" : "garbage";
            else if (s == "IDSchedule")
                value = i == 0 ? "Daily  03:00 AM " : "NULL";
            else
                value = s + "-" + QByteArray::number(i);
            ini += keys[i] + '=' + value + "\r\n";
        }
    }
    return ini;
}

}  // namespace orva::test
