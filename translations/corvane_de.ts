<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CommandLine</name>
    <message>
        <source>The Corvane patch-bay panel over a built-in simulated unit.</source>
        <translation>Das Corvane-Bedienfeld der Kreuzschiene mit einem eingebauten simulierten Gerät.</translation>
    </message>
    <message>
        <source>Shows the front panel of an eight-by-eight USB patch bay and routes it.
Without a choice of unit, the first FTDI chip (by USB bus path) is used, through
its kernel serial port (/dev/ttyUSB*) if it has one, else through libftdi1.</source>
        <translation>Zeigt die Frontplatte einer 8×8-USB-Kreuzschiene und schaltet sie.
Ohne Wahl des Geräts wird der erste FTDI-Chip (nach USB-Buspfad) verwendet,
über seine serielle Schnittstelle im Kernel (/dev/ttyUSB*), falls er eine hat, sonst über libftdi1.</translation>
    </message>
    <message>
        <source>Show this help and exit.</source>
        <translation>Diese Hilfe anzeigen und beenden.</translation>
    </message>
    <message>
        <source>Show the version and exit.</source>
        <translation>Die Version anzeigen und beenden.</translation>
    </message>
    <message>
        <source>List the candidate units (FTDI chips), one a line: index, vendor:product, description, serial number, USB bus path, the driver that would open it; then exit: with status 0, or 1 when none is found.</source>
        <translation>Die infrage kommenden Geräte (FTDI-Chips) auflisten, eines pro Zeile: Index, Hersteller:Produkt, Beschreibung, Seriennummer, USB-Buspfad, der Treiber, der es öffnen würde; dann beenden: mit Status 0, oder 1, wenn keines gefunden wird.</translation>
    </message>
    <message>
        <source>Use the chip with this serial number.</source>
        <translation>Den Chip mit dieser Seriennummer verwenden.</translation>
    </message>
    <message>
        <source>Use the chip at this index of --list-devices (0 is the first).</source>
        <translation>Den Chip mit diesem Index aus --list-devices verwenden (0 ist der erste).</translation>
    </message>
    <message>
        <source>Open the routing grid beside the panel at start.</source>
        <translation>Beim Start die Schaltmatrix neben dem Bedienfeld öffnen.</translation>
    </message>
    <message>
        <source>Recall the preset NAME once, when the unit is first up (window or headless). Exits with status 2 when the presets file cannot be read or has no preset NAME. With --headless and no server, exits once the recall is done: with status 0 when every route was confirmed, 1 otherwise.</source>
        <translation>Das Preset NAME einmal abrufen, sobald das Gerät zum ersten Mal bereit ist (mit Fenster oder headless). Endet mit Status 2, wenn die Preset-Datei nicht lesbar ist oder kein Preset NAME enthält. Mit --headless und ohne Server endet das Programm nach dem Abruf: mit Status 0, wenn jede Verbindung bestätigt wurde, sonst mit 1.</translation>
    </message>
    <message>
        <source>With --headless --recall and no server: wait this many seconds for the unit at most, then exit with status 1 (default 10).</source>
        <translation>Mit --headless --recall und ohne Server: höchstens so viele Sekunden auf das Gerät warten, dann mit Status 1 beenden (Vorgabe 10).</translation>
    </message>
    <message>
        <source>Use the unit on this serial port (/dev/ttyUSB0, or ttyUSB0), listed or not.</source>
        <translation>Das Gerät an dieser seriellen Schnittstelle verwenden (/dev/ttyUSB0 oder ttyUSB0), ob aufgelistet oder nicht.</translation>
    </message>
    <message>
        <source>Open the unit with this driver: serial (the kernel&apos;s serial port) or ftdi (libftdi1). Default: serial where the chip has a port.</source>
        <translation>Das Gerät mit diesem Treiber öffnen: serial (die serielle Schnittstelle des Kernels) oder ftdi (libftdi1). Vorgabe: serial, wo der Chip eine Schnittstelle hat.</translation>
    </message>
    <message>
        <source>Usage: %1 [options]</source>
        <translation>Aufruf: %1 [Optionen]</translation>
    </message>
    <message>
        <source>Try &apos;%1 --help&apos; for more information.</source>
        <translation>„%1 --help“ zeigt weitere Informationen.</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Unerwartetes Argument „%1“.</translation>
    </message>
    <message>
        <source>--allow given more than once: give every address in one comma-separated list.</source>
        <translation>--allow mehr als einmal angegeben: Alle Adressen in einer durch Kommas getrennten Liste angeben.</translation>
    </message>
    <message>
        <source>--recall needs the name of a preset.</source>
        <translation>--recall braucht den Namen eines Presets.</translation>
    </message>
    <message>
        <source>--grid opens a window: not with --headless.</source>
        <translation>--grid öffnet ein Fenster: nicht mit --headless.</translation>
    </message>
    <message>
        <source>Choose the unit by --serial or by --device-index, not both.</source>
        <translation>Das Gerät mit --serial oder mit --device-index wählen, nicht mit beiden.</translation>
    </message>
    <message>
        <source>Invalid serial number &apos;%1&apos;: 1 to 64 printable characters, no spaces.</source>
        <translation>Ungültige Seriennummer „%1“: 1 bis 64 druckbare Zeichen, keine Leerzeichen.</translation>
    </message>
    <message>
        <source>Invalid device index &apos;%1&apos;: a number from 0 to %2.</source>
        <translation>Ungültiger Geräteindex „%1“: eine Zahl von 0 bis %2.</translation>
    </message>
    <message>
        <source>Invalid driver &apos;%1&apos;: serial or ftdi.</source>
        <translation>Ungültiger Treiber „%1“: serial oder ftdi.</translation>
    </message>
    <message>
        <source>--port names the unit itself: not with --serial or --device-index.</source>
        <translation>--port bezeichnet das Gerät selbst: nicht mit --serial oder --device-index.</translation>
    </message>
    <message>
        <source>--port is a serial port: not with --driver ftdi.</source>
        <translation>--port ist eine serielle Schnittstelle: nicht mit --driver ftdi.</translation>
    </message>
    <message>
        <source>Invalid port &apos;&apos;: a device path such as /dev/ttyUSB0.</source>
        <translation>Ungültige Schnittstelle „“: ein Gerätepfad wie /dev/ttyUSB0.</translation>
    </message>
    <message>
        <source>--wait given more than once.</source>
        <translation>--wait mehrfach angegeben.</translation>
    </message>
    <message>
        <source>--wait goes with --headless --recall and no server: it says how long to wait for the unit before giving up.</source>
        <translation>--wait gehört zu --headless --recall ohne Server: Es legt fest, wie lange auf das Gerät gewartet wird, bevor das Programm aufgibt.</translation>
    </message>
    <message>
        <source>Invalid --wait &apos;%1&apos;: a number of seconds from 1 to %2.</source>
        <translation>Ungültiges --wait „%1“: eine Zahl von Sekunden von 1 bis %2.</translation>
    </message>
    <message>
        <source>Only these clients may connect to the servers: addresses and networks, comma-separated (e.g. 192.168.10.0/24,10.0.0.5,127.0.0.1). Without it, anyone who can reach the port.</source>
        <translation>Nur diese Clients dürfen sich mit den Servern verbinden: Adressen und Netze, durch Kommas getrennt (z. B. 192.168.10.0/24,10.0.0.5,127.0.0.1). Ohne diese Option jeder, der den Port erreicht.</translation>
    </message>
    <message>
        <source>Run with no window and no display: as a service (with %1), or to recall a preset and exit (with --recall alone).</source>
        <translation>Ohne Fenster und ohne Bildschirm laufen: als Dienst (mit %1) oder um ein Preset abzurufen und zu beenden (nur mit --recall).</translation>
    </message>
    <message>
        <source>%1 given more than once: the server listens on one address.</source>
        <translation>%1 mehr als einmal angegeben: Der Server hört auf einer Adresse.</translation>
    </message>
    <message>
        <source>%1 %2 and %3 %4 take the same port: give each server a port of its own.</source>
        <translation>%1 %2 und %3 %4 belegen denselben Port: Jeder Server braucht einen eigenen Port.</translation>
    </message>
    <message>
        <source>--allow needs %1: it says who may connect to the servers.</source>
        <translation>--allow braucht %1: Es legt fest, wer sich mit den Servern verbinden darf.</translation>
    </message>
    <message>
        <source>--headless needs %1 (or --recall): with no window and no server there is nothing to do.</source>
        <translation>--headless braucht %1 (oder --recall): Ohne Fenster und ohne Server gibt es nichts zu tun.</translation>
    </message>
    <message>
        <source>Serve the router control protocol: PORT on 127.0.0.1 only, or ADDRESS:PORT (e.g. 0.0.0.0:%1, [::1]:%1). The protocol has no authentication: anyone who reaches the port can route the unit. Off unless given.</source>
        <translation>Das Kreuzschienen-Steuerprotokoll anbieten: PORT nur auf 127.0.0.1, oder ADDRESS:PORT (z. B. 0.0.0.0:%1, [::1]:%1). Das Protokoll hat keine Authentifizierung: Wer den Port erreicht, kann das Gerät schalten. Ohne diese Option aus.</translation>
    </message>
    <message>
        <source>Serve SW-P-08, the router control protocol of broadcast control systems, beside --listen or alone: PORT on 127.0.0.1 only, or ADDRESS:PORT (e.g. 0.0.0.0:%1). --allow applies to it too, and --headless may run with it in place of --listen. No authentication either. Off unless given.</source>
        <translation>SW-P-08 anbieten, das Kreuzschienen-Steuerprotokoll der Sendeablaufsteuerungen, neben --listen oder allein: PORT nur auf 127.0.0.1, oder ADDRESS:PORT (z. B. 0.0.0.0:%1). --allow gilt auch dafür, und --headless kann damit statt mit --listen laufen. Ebenfalls ohne Authentifizierung. Ohne diese Option aus.</translation>
    </message>
    <message>
        <source>%1 or %2</source>
        <comment>the last two of a list of options</comment>
        <translation>%1 oder %2</translation>
    </message>
    <message>
        <source>Send each output&apos;s source name as TSL UMD to a switcher, multiviewer or tally system: FORMAT v31 or v5 (UDP), v31tcp or v5tcp (TCP); HOST an address or a name (e.g. v5:192.168.1.20:8900). Up to %1 times. Opens no port.</source>
        <translation>Den Namen der Quelle jedes Ausgangs als TSL UMD an einen Bildmischer, Multiviewer oder ein Tally-System senden: FORMAT v31 oder v5 (UDP), v31tcp oder v5tcp (TCP); HOST eine Adresse oder ein Name (z. B. v5:192.168.1.20:8900). Bis zu %1-mal. Öffnet keinen Port.</translation>
    </message>
    <message>
        <source>The TSL display address of output 1; output n is at N + n - 1 (default 0).</source>
        <translation>Die TSL-Anzeigeadresse von Ausgang 1; Ausgang n hat N + n - 1 (Vorgabe 0).</translation>
    </message>
    <message>
        <source>The TSL v5 screen (default 0).</source>
        <translation>Der TSL-v5-Screen (Vorgabe 0).</translation>
    </message>
    <message>
        <source>Send every TSL display again this often, for receivers that start later; 0 for never (default 10).</source>
        <translation>Jede TSL-Anzeige in diesem Abstand erneut senden, für später startende Empfänger; 0 für nie (Vorgabe 10).</translation>
    </message>
    <message>
        <source>Send TSL v5 names as UTF-16LE, not ASCII.</source>
        <translation>TSL-v5-Namen als UTF-16LE statt ASCII senden.</translation>
    </message>
    <message>
        <source>Send TSL v5 over TCP without the DLE STX wrapper, for receivers that do not strip it.</source>
        <translation>TSL v5 über TCP ohne die DLE-STX-Hülle senden, für Empfänger, die sie nicht entfernen.</translation>
    </message>
    <message>
        <source>Send one display a TSL v5 packet, for receivers that read only the first.</source>
        <translation>Eine Anzeige je TSL-v5-Paket senden, für Empfänger, die nur die erste lesen.</translation>
    </message>
    <message>
        <source>--tsl given more than %1 times.</source>
        <translation>--tsl mehr als %1-mal angegeben.</translation>
    </message>
    <message>
        <source>%1 needs --tsl: it says how TSL names are sent.</source>
        <translation>%1 braucht --tsl: es bestimmt, wie TSL-Namen gesendet werden.</translation>
    </message>
    <message>
        <source>%1 given more than once.</source>
        <translation>%1 mehr als einmal angegeben.</translation>
    </message>
    <message>
        <source>Invalid --%1 &apos;%2&apos;: a number from 0 to %3.</source>
        <translation>Ungültiges --%1 „%2“: eine Zahl von 0 bis %3.</translation>
    </message>
    <message>
        <source>Invalid --tsl &apos;%1&apos;: %2</source>
        <translation>Ungültiges --tsl „%1“: %2</translation>
    </message>
    <message>
        <source>FORMAT:HOST:PORT, e.g. v5:192.168.1.20:8900.</source>
        <translation>FORMAT:HOST:PORT, z. B. v5:192.168.1.20:8900.</translation>
    </message>
    <message>
        <source>the format is v31, v31tcp, v5 or v5tcp.</source>
        <translation>das Format ist v31, v31tcp, v5 oder v5tcp.</translation>
    </message>
    <message>
        <source>the port is a number from 1 to 65535.</source>
        <translation>der Port ist eine Zahl von 1 bis 65535.</translation>
    </message>
    <message>
        <source>the host is an address ([ ] around IPv6) or a host name.</source>
        <translation>der Host ist eine Adresse ([ ] um IPv6) oder ein Rechnername.</translation>
    </message>
</context>
<context>
    <name>ConfigFile</name>
    <message>
        <source>Could not write %1: cannot create the folder %2</source>
        <translation>%1 konnte nicht geschrieben werden: Der Ordner %2 kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>Could not write %1: %2</source>
        <translation>%1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>the data were not all written</source>
        <translation>die Daten wurden nicht vollständig geschrieben</translation>
    </message>
    <message>
        <source>Could not write %1: another program has held its lock %2 for over %3 s; try again</source>
        <translation>%1 konnte nicht geschrieben werden: Ein anderes Programm hält die Sperre %2 seit über %3 s; bitte erneut versuchen</translation>
    </message>
    <message>
        <source>Could not write %1: no permission to create files in %2</source>
        <translation>%1 konnte nicht geschrieben werden: Keine Berechtigung, in %2 Dateien anzulegen</translation>
    </message>
    <message>
        <source>Could not write %1: could not create its lock file %2</source>
        <translation>%1 konnte nicht geschrieben werden: Die Sperrdatei %2 konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>every name up to %1.999 is taken</source>
        <translation>alle Namen bis %1.999 sind vergeben</translation>
    </message>
    <message>
        <source>it is a folder, not a regular file</source>
        <translation>es ist ein Ordner, keine reguläre Datei</translation>
    </message>
    <message>
        <source>it is a FIFO (named pipe), not a regular file</source>
        <translation>es ist ein FIFO (benannte Pipe), keine reguläre Datei</translation>
    </message>
    <message>
        <source>it is a device, not a regular file</source>
        <translation>es ist ein Gerät, keine reguläre Datei</translation>
    </message>
    <message>
        <source>it is a socket, not a regular file</source>
        <translation>es ist ein Socket, keine reguläre Datei</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>es ist keine reguläre Datei</translation>
    </message>
    <message>
        <source>Could not write %1: %2, so it is left as it is</source>
        <translation>%1 konnte nicht geschrieben werden: %2, daher bleibt es, wie es ist</translation>
    </message>
</context>
<context>
    <name>Corvane</name>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
    <message>
        <source>%1: the panel needs a display (X11 or Wayland), and %2.</source>
        <translation>%1: Das Bedienfeld braucht einen Bildschirm (X11 oder Wayland), und %2.</translation>
    </message>
    <message>
        <source>To run with no window, as a router-protocol server: %1 --headless --listen PORT</source>
        <translation>Ohne Fenster, als Server für das Kreuzschienen-Protokoll: %1 --headless --listen PORT</translation>
    </message>
    <message>
        <source>none is set (DISPLAY and WAYLAND_DISPLAY are empty)</source>
        <translation>keiner ist eingestellt (DISPLAY und WAYLAND_DISPLAY sind leer)</translation>
    </message>
    <message>
        <source>none could be opened</source>
        <translation>keiner ließ sich öffnen</translation>
    </message>
    <message>
        <source>warning: listening on %1 without --allow: anyone who can reach this port can route the unit (the protocol has no authentication)</source>
        <translation>Warnung: Der Server hört auf %1 ohne --allow: Wer diesen Port erreicht, kann das Gerät schalten (das Protokoll hat keine Authentifizierung)</translation>
    </message>
    <message>
        <source>not delivered to the unit before exit: %1</source>
        <translation>vor dem Beenden nicht beim Gerät angekommen: %1</translation>
    </message>
    <message>
        <source>connected to %1</source>
        <translation>verbunden mit %1</translation>
    </message>
    <message>
        <source>Unable to connect to patch bay (%1); looking for it every 2 s</source>
        <translation>Keine Verbindung zur Kreuzschiene möglich (%1); neuer Versuch alle 2 s</translation>
    </message>
    <message>
        <source>the patch bay went away; looking for it every 2 s</source>
        <translation>die Kreuzschiene ist nicht mehr erreichbar; neuer Versuch alle 2 s</translation>
    </message>
    <message>
        <source>no unit found: no USB device with FTDI&apos;s vendor id 0403 is attached.</source>
        <translation>kein Gerät gefunden: Kein USB-Gerät mit FTDIs Herstellerkennung 0403 ist angeschlossen.</translation>
    </message>
    <message>
        <source>port names not saved before exit: %1 (%2)</source>
        <translation>vor dem Beenden nicht gespeicherte Portnamen: %1 (%2)</translation>
    </message>
</context>
<context>
    <name>FtdiTransport</name>
    <message>
        <source>Not a USB bus path: &quot;%1&quot;</source>
        <translation>Kein USB-Buspfad: „%1“</translation>
    </message>
    <message>
        <source>USB is not available (libusb could not be initialised)</source>
        <translation>USB ist nicht verfügbar (libusb konnte nicht initialisiert werden)</translation>
    </message>
    <message>
        <source>Could not list USB devices (%1)</source>
        <translation>USB-Geräte konnten nicht aufgelistet werden (%1)</translation>
    </message>
    <message>
        <source>No FTDI USB device is attached at %1</source>
        <translation>An %1 ist kein FTDI-USB-Gerät angeschlossen</translation>
    </message>
    <message>
        <source>Could not open the FTDI USB device</source>
        <translation>Das FTDI-USB-Gerät konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Read from the FTDI USB device failed</source>
        <translation>Lesen vom FTDI-USB-Gerät fehlgeschlagen</translation>
    </message>
    <message>
        <source>Setting the FTDI latency timer failed</source>
        <translation>Setzen des FTDI-Latenz-Timers fehlgeschlagen</translation>
    </message>
    <message>
        <source>Purging the FTDI USB device failed</source>
        <translation>Leeren der Puffer des FTDI-USB-Geräts fehlgeschlagen</translation>
    </message>
    <message>
        <source>Could not start the receive thread: %1</source>
        <translation>Der Empfangs-Thread konnte nicht gestartet werden: %1</translation>
    </message>
    <message>
        <source>Write to the FTDI USB device failed</source>
        <translation>Schreiben auf das FTDI-USB-Gerät fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>IniText</name>
    <message>
        <source>it is not UTF-8 text</source>
        <translation>sie ist kein UTF-8-Text</translation>
    </message>
    <message>
        <source>line %1 is not a whole [group] header</source>
        <translation>Zeile %1 ist keine vollständige [Gruppe]-Überschrift</translation>
    </message>
    <message>
        <source>line %1 is neither a [group], a key=value line nor a comment</source>
        <translation>Zeile %1 ist weder eine [Gruppe] noch eine Zeile Schlüssel=Wert noch ein Kommentar</translation>
    </message>
    <message>
        <source>line %1 is a key=value line before any [group]</source>
        <translation>Zeile %1 ist eine Zeile Schlüssel=Wert vor jeder [Gruppe]</translation>
    </message>
</context>
<context>
    <name>LabelStore</name>
    <message>
        <source>is a usable name</source>
        <translation>ist ein gültiger Name</translation>
    </message>
    <message>
        <source>is empty</source>
        <translation>ist leer</translation>
    </message>
    <message>
        <source>is longer than 64 characters</source>
        <translation>ist länger als 64 Zeichen</translation>
    </message>
    <message>
        <source>holds a control character</source>
        <translation>enthält ein Steuerzeichen</translation>
    </message>
    <message>
        <source>is not valid UTF-8</source>
        <translation>ist kein gültiges UTF-8</translation>
    </message>
    <message>
        <source>starts with U+FEFF (a byte-order mark)</source>
        <translation>beginnt mit U+FEFF (einer Byte-Order-Mark)</translation>
    </message>
    <message>
        <source>holds a line or paragraph separator</source>
        <translation>enthält einen Zeilen- oder Absatztrenner</translation>
    </message>
    <message>
        <source>holds a character that changes the text&apos;s direction</source>
        <translation>enthält ein Zeichen, das die Schreibrichtung ändert</translation>
    </message>
    <message>
        <source>holds an invisible character</source>
        <translation>enthält ein unsichtbares Zeichen</translation>
    </message>
    <message>
        <source>is only white space</source>
        <translation>besteht nur aus Leerraum</translation>
    </message>
    <message>
        <source>is not a usable name</source>
        <translation>ist kein gültiger Name</translation>
    </message>
    <message>
        <source>larger than %1 bytes</source>
        <translation>größer als %1 Bytes</translation>
    </message>
    <message>
        <source>could not read port names from</source>
        <translation>Portnamen konnten nicht gelesen werden aus</translation>
    </message>
    <message>
        <source>%1: [%2] %3 is not a name; using &quot;%4&quot;</source>
        <translation>%1: [%2] %3 ist kein Name; verwendet wird „%4“</translation>
    </message>
    <message>
        <source>%1: [%2] %3 %4; using &quot;%5&quot;</source>
        <translation>%1: [%2] %3 %4; verwendet wird „%5“</translation>
    </message>
    <message>
        <source>Could not write %1: it cannot be read (%2), so it is left as it is</source>
        <translation>%1 konnte nicht geschrieben werden: Die Datei ist nicht lesbar (%2) und bleibt daher, wie sie ist</translation>
    </message>
    <message>
        <source>Could not write %1: it is larger than %2 bytes, so it is left as it is</source>
        <translation>%1 konnte nicht geschrieben werden: Die Datei ist größer als %2 Bytes und bleibt daher, wie sie ist</translation>
    </message>
    <message>
        <source>Could not write %1: it does not read as port names (%2), so it is left as it is</source>
        <translation>%1 konnte nicht geschrieben werden: Die Datei liest sich nicht als Portnamen (%2) und bleibt daher, wie sie ist</translation>
    </message>
</context>
<context>
    <name>ListenAddress</name>
    <message>
        <source>%1 &quot;%2&quot;: %3</source>
        <translation>%1 „%2“: %3</translation>
    </message>
    <message>
        <source>the port must be a number from 1 to 65535, without leading zeros</source>
        <translation>der Port muss eine Zahl von 1 bis 65535 sein, ohne führende Nullen</translation>
    </message>
    <message>
        <source>an IPv6 address goes in brackets, e.g. [::1]:9990</source>
        <translation>eine IPv6-Adresse steht in eckigen Klammern, z. B. [::1]:9990</translation>
    </message>
    <message>
        <source>give the port after the address, e.g. [::1]:9990</source>
        <translation>den Port nach der Adresse angeben, z. B. [::1]:9990</translation>
    </message>
    <message>
        <source>give a port, or ADDRESS:PORT</source>
        <translation>einen Port angeben, oder ADRESSE:PORT</translation>
    </message>
    <message>
        <source>the address before &apos;:&apos; is missing (e.g. 0.0.0.0:9990)</source>
        <translation>die Adresse vor „:“ fehlt (z. B. 0.0.0.0:9990)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an IPv6 address</source>
        <translation>„%1“ ist keine IPv6-Adresse</translation>
    </message>
    <message>
        <source>write the address of every interface as [::]</source>
        <translation>die Adresse aller Schnittstellen als [::] schreiben</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is an IPv4 address: write it as %2:PORT</source>
        <translation>„%1“ ist eine IPv4-Adresse: als %2:PORT schreiben</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an IP address: four numbers 0 to 255 without leading zeros (e.g. 127.0.0.1, 0.0.0.0), or IPv6 in brackets ([::1])</source>
        <translation>„%1“ ist keine IP-Adresse: vier Zahlen von 0 bis 255 ohne führende Nullen (z. B. 127.0.0.1, 0.0.0.0) oder IPv6 in eckigen Klammern ([::1])</translation>
    </message>
    <message>
        <source>write the address of every interface as 0.0.0.0</source>
        <translation>die Adresse aller Schnittstellen als 0.0.0.0 schreiben</translation>
    </message>
    <message>
        <source>--allow &quot;%1&quot;: %2</source>
        <translation>--allow „%1“: %2</translation>
    </message>
    <message>
        <source>give one address or more, e.g. 192.168.10.0/24,127.0.0.1</source>
        <translation>eine oder mehrere Adressen angeben, z. B. 192.168.10.0/24,127.0.0.1</translation>
    </message>
    <message>
        <source>an empty entry (two commas, or one at an end)</source>
        <translation>ein leerer Eintrag (zwei Kommas hintereinander oder eines am Anfang oder Ende)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an IPv4 or IPv6 address (IPv4: four numbers 0 to 255 without leading zeros)</source>
        <translation>„%1“ ist keine IPv4- oder IPv6-Adresse (IPv4: vier Zahlen von 0 bis 255 ohne führende Nullen)</translation>
    </message>
    <message>
        <source>&quot;%1&quot;: the prefix must be a number from 0 to %2</source>
        <translation>„%1“: Das Präfix muss eine Zahl von 0 bis %2 sein</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has address bits set beyond its prefix /%2</source>
        <translation>„%1“ hat Adressbits jenseits seines Präfixes /%2 gesetzt</translation>
    </message>
</context>
<context>
    <name>Origin</name>
    <message>
        <source>unit</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>panel</source>
        <translation>Bedienfeld</translation>
    </message>
    <message>
        <source>grid</source>
        <translation>Matrix</translation>
    </message>
    <message>
        <source>take</source>
        <translation>Take</translation>
    </message>
    <message>
        <source>undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>redo</source>
        <translation>Wiederherstellen</translation>
    </message>
</context>
<context>
    <name>PresetStore</name>
    <message>
        <source>the name %1</source>
        <translation>der Name %1</translation>
    </message>
    <message>
        <source>input %1 is not one of the unit&apos;s</source>
        <translation>Eingang %1 gehört nicht zum Gerät</translation>
    </message>
    <message>
        <source>true or false</source>
        <translation>true oder false</translation>
    </message>
    <message>
        <source>a number</source>
        <translation>eine Zahl</translation>
    </message>
    <message>
        <source>text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>a list</source>
        <translation>eine Liste</translation>
    </message>
    <message>
        <source>an object</source>
        <translation>ein Objekt</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>nichts</translation>
    </message>
    <message>
        <source>unknown key %1</source>
        <translation>unbekannter Schlüssel %1</translation>
    </message>
    <message>
        <source>%1: %2 where a preset belongs</source>
        <translation>%1: %2, wo eine Voreinstellung hingehört</translation>
    </message>
    <message>
        <source>%1.name: %2 where text belongs</source>
        <translation>%1.name: %2, wo Text hingehört</translation>
    </message>
    <message>
        <source>%1.routes: %2 where a list belongs</source>
        <translation>%1.routes: %2, wo eine Liste hingehört</translation>
    </message>
    <message>
        <source>%1.routes: %2 entries; one for each of the %3 outputs belongs there</source>
        <translation>%1.routes: %2 Einträge; dorthin gehört einer für jeden der %3 Ausgänge</translation>
    </message>
    <message>
        <source>%1.routes[%2]: %3 is not an input 1 to %4, 0 (no source) or null (leave as it is)</source>
        <translation>%1.routes[%2]: %3 ist weder ein Eingang 1 bis %4 noch 0 (keine Quelle) noch null (unverändert lassen)</translation>
    </message>
    <message>
        <source>the key %1 is there twice</source>
        <translation>der Schlüssel %1 kommt zweimal vor</translation>
    </message>
    <message>
        <source>%1: the key %2 is there twice</source>
        <translation>%1: Der Schlüssel %2 kommt zweimal vor</translation>
    </message>
    <message>
        <source>larger than %1 bytes</source>
        <translation>größer als %1 Bytes</translation>
    </message>
    <message>
        <source>not JSON: %1 at byte %2</source>
        <translation>kein JSON: %1 bei Byte %2</translation>
    </message>
    <message>
        <source>not a JSON object</source>
        <translation>kein JSON-Objekt</translation>
    </message>
    <message>
        <source>version: %1, where this program reads version %2</source>
        <translation>version: %1, dieses Programm liest aber Version %2</translation>
    </message>
    <message>
        <source>units: %1 where an object belongs</source>
        <translation>units: %1, wo ein Objekt hingehört</translation>
    </message>
    <message>
        <source>%1: a unit id cannot be empty</source>
        <translation>%1: Eine Gerätekennung darf nicht leer sein</translation>
    </message>
    <message>
        <source>%1: %2 where a list of presets belongs</source>
        <translation>%1: %2, wo eine Liste von Voreinstellungen hingehört</translation>
    </message>
    <message>
        <source>%1.name: %2 is the name of another preset of the unit</source>
        <translation>%1.name: %2 ist der Name einer anderen Voreinstellung des Geräts</translation>
    </message>
    <message>
        <source>could not be read (%1)</source>
        <translation>konnte nicht gelesen werden (%1)</translation>
    </message>
    <message>
        <source>is not valid (%1)</source>
        <translation>ist ungültig (%1)</translation>
    </message>
    <message>
        <source>The presets file %1 %2; it was moved to %3 and presets start empty</source>
        <translation>Die Voreinstellungsdatei %1 %2; sie wurde nach %3 verschoben, und die Voreinstellungen beginnen leer</translation>
    </message>
    <message>
        <source>The presets file %1 %2 and could not be moved aside (%3); presets start empty and will not be saved until it is fixed or removed</source>
        <translation>Die Voreinstellungsdatei %1 %2 und konnte nicht beiseitegelegt werden (%3); die Voreinstellungen beginnen leer und werden nicht gespeichert, bis die Datei repariert oder entfernt ist</translation>
    </message>
    <message>
        <source>; nothing was changed</source>
        <translation>; nichts wurde geändert</translation>
    </message>
    <message>
        <source>Another instance saved a preset named %1 meanwhile; the list now shows it</source>
        <translation>Eine andere Instanz hat inzwischen eine Voreinstellung namens %1 gespeichert; die Liste zeigt sie jetzt</translation>
    </message>
    <message>
        <source>Another instance changed the preset %1 meanwhile, so it was not %2; the list now shows the file as it is, to try again</source>
        <translation>Eine andere Instanz hat die Voreinstellung %1 inzwischen geändert, daher wurde sie nicht %2; die Liste zeigt jetzt die Datei, wie sie ist, für einen neuen Versuch</translation>
    </message>
    <message>
        <source>No unit to keep the preset for</source>
        <translation>Kein Gerät, für das die Voreinstellung gespeichert werden kann</translation>
    </message>
    <message>
        <source>Preset not saved: %1</source>
        <translation>Voreinstellung nicht gespeichert: %1</translation>
    </message>
    <message>
        <source>A preset named %1 exists already</source>
        <translation>Eine Voreinstellung namens %1 gibt es bereits</translation>
    </message>
    <message>
        <source>No preset named %1</source>
        <translation>Keine Voreinstellung namens %1</translation>
    </message>
    <message>
        <source>replaced</source>
        <translation>ersetzt</translation>
    </message>
    <message>
        <source>Preset not renamed: %1</source>
        <translation>Voreinstellung nicht umbenannt: %1</translation>
    </message>
    <message>
        <source>Another instance deleted or renamed the preset %1 meanwhile; the list now shows it</source>
        <translation>Eine andere Instanz hat die Voreinstellung %1 inzwischen gelöscht oder umbenannt; die Liste zeigt das jetzt</translation>
    </message>
    <message>
        <source>renamed</source>
        <translation>umbenannt</translation>
    </message>
    <message>
        <source>deleted</source>
        <translation>gelöscht</translation>
    </message>
    <message>
        <source>Could not read %1: %2</source>
        <translation>%1 konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>%1 is not a presets file this program reads: %2</source>
        <translation>%1 ist keine Voreinstellungsdatei, die dieses Programm liest: %2</translation>
    </message>
    <message>
        <source>No unit to import the presets for</source>
        <translation>Kein Gerät, für das die Voreinstellungen importiert werden können</translation>
    </message>
    <message>
        <source>%1 holds the presets of %2 units; it can be imported only as it is</source>
        <translation>%1 enthält die Voreinstellungen von %2 Geräten; die Datei kann nur als Ganzes importiert werden</translation>
    </message>
    <message>
        <source>Nothing imported: %1</source>
        <translation>Nichts importiert: %1</translation>
    </message>
    <message>
        <source>Nothing imported: %1; import again to be asked about it</source>
        <translation>Nichts importiert: %1; erneut importieren, um dazu gefragt zu werden</translation>
    </message>
    <message>
        <source>The presets file %1 is left as it is: %2; presets start empty and will not be saved until it is a regular file or removed</source>
        <translation>Die Voreinstellungsdatei %1 bleibt, wie sie ist: %2; die Voreinstellungen beginnen leer und werden nicht gespeichert, bis dort eine reguläre Datei oder keine mehr ist</translation>
    </message>
</context>
<context>
    <name>RoutingGrid</name>
    <message>
        <source>Input %1</source>
        <translation>Eingang %1</translation>
    </message>
    <message>
        <source>Output %1</source>
        <translation>Ausgang %1</translation>
    </message>
</context>
<context>
    <name>SerialTransport</name>
    <message>
        <source>process id %1</source>
        <translation>Prozess-ID %1</translation>
    </message>
    <message>
        <source>Could not empty the buffers of %1: %2</source>
        <translation>Die Puffer von %1 konnten nicht geleert werden: %2</translation>
    </message>
    <message>
        <source>No serial port is bound to the FTDI chip at %1 (the kernel&apos;s ftdi_sio driver is not loaded, or another program has taken the chip)</source>
        <translation>Dem FTDI-Chip an %1 ist keine serielle Schnittstelle zugeordnet (der Kernel-Treiber ftdi_sio ist nicht geladen, oder ein anderes Programm hat den Chip übernommen)</translation>
    </message>
    <message>
        <source>%1 is no longer the serial port of the FTDI chip at %2</source>
        <translation>%1 ist nicht mehr die serielle Schnittstelle des FTDI-Chips an %2</translation>
    </message>
    <message>
        <source>Could not open %1: %2</source>
        <translation>%1 konnte nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>; another program holds it: %1</source>
        <translation>; ein anderes Programm belegt sie: %1</translation>
    </message>
    <message>
        <source>Could not set %1 to 9600 baud, 8N1, no flow control: %2</source>
        <translation>%1 konnte nicht auf 9600 Baud, 8N1, ohne Flusssteuerung eingestellt werden: %2</translation>
    </message>
</context>
<context>
    <name>StartRecall</name>
    <message>
        <source>--recall: cannot read the presets file %1 (%2)</source>
        <translation>--recall: Die Preset-Datei %1 lässt sich nicht lesen (%2)</translation>
    </message>
    <message>
        <source>--recall: the presets file %1 is not valid (%2)</source>
        <translation>--recall: Die Preset-Datei %1 ist ungültig (%2)</translation>
    </message>
    <message>
        <source>--recall: no preset &quot;%1&quot; in %2; %3</source>
        <translation>--recall: kein Preset „%1“ in %2; %3</translation>
    </message>
    <message>
        <source>it has none</source>
        <translation>sie enthält keine</translation>
    </message>
    <message>
        <source>it has %1</source>
        <translation>sie enthält %1</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Corvane</source>
        <translation>Corvane</translation>
    </message>
</context>
<context>
    <name>TcpClients</name>
    <message>
        <source>cannot listen on %1: %2</source>
        <translation>kann nicht auf %1 lauschen: %2</translation>
    </message>
</context>
<context>
    <name>TslSender</name>
    <message>
        <source>the receiver closed the connection</source>
        <translation>der Empfänger hat die Verbindung geschlossen</translation>
    </message>
    <message>
        <source>TSL v3.1 has display addresses 0 to %1: output %2 and those after it (address %3 on) are not sent in v3.1</source>
        <translation>TSL v3.1 hat die Anzeigeadressen 0 bis %1: Ausgang %2 und die folgenden (ab Adresse %3) werden in v3.1 nicht gesendet</translation>
    </message>
    <message>
        <source>cannot find %1 (%2)</source>
        <translation>%1 nicht gefunden (%2)</translation>
    </message>
    <message>
        <source>TSL %1: reached again</source>
        <translation>TSL %1: wieder erreicht</translation>
    </message>
    <message>
        <source>TSL %1: %2; trying again</source>
        <translation>TSL %1: %2; neuer Versuch folgt</translation>
    </message>
    <message>
        <source>TSL %1: %2</source>
        <translation>TSL %1: %2</translation>
    </message>
</context>
<context>
    <name>UnitSession</name>
    <message>
        <source>the first FTDI chip</source>
        <translation>der erste FTDI-Chip</translation>
    </message>
    <message>
        <source>FTDI chip %1</source>
        <translation>FTDI-Chip %1</translation>
    </message>
    <message>
        <source>serial number %1</source>
        <translation>Seriennummer %1</translation>
    </message>
    <message>
        <source>port %1</source>
        <translation>Schnittstelle %1</translation>
    </message>
    <message>
        <source>not found: %1</source>
        <translation>nicht gefunden: %1</translation>
    </message>
</context>
<context>
    <name>corvane::PortNamesDialog</name>
    <message>
        <source>Port names</source>
        <translation>Anschlussnamen</translation>
    </message>
    <message>
        <source>Inputs</source>
        <translation>Eingänge</translation>
    </message>
    <message>
        <source>Outputs</source>
        <translation>Ausgänge</translation>
    </message>
    <message>
        <source>Output %1 name</source>
        <translation>Name von Ausgang %1</translation>
    </message>
    <message>
        <source>Input %1 name</source>
        <translation>Name von Eingang %1</translation>
    </message>
    <message>
        <source>1 to 64 characters each, no control characters.</source>
        <translation>Je 1 bis 64 Zeichen, keine Steuerzeichen.</translation>
    </message>
    <message>
        <source>No line breaks, direction marks or invisible characters, and not only spaces.</source>
        <translation>Keine Zeilenumbrüche, Richtungszeichen oder unsichtbaren Zeichen, und nicht nur Leerzeichen.</translation>
    </message>
</context>
<context>
    <name>corvane::RoutingGrid</name>
    <message>
        <source>&amp;Recall</source>
        <translation>&amp;Abrufen</translation>
    </message>
    <message>
        <source>&amp;Save current…</source>
        <translation>Aktuelle &amp;speichern…</translation>
    </message>
    <message>
        <source>Re&amp;name…</source>
        <translation>&amp;Umbenennen…</translation>
    </message>
    <message>
        <source>&amp;Delete…</source>
        <translation>&amp;Löschen…</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Exportieren…</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Importieren…</translation>
    </message>
    <message>
        <source>Routing grid</source>
        <translation>Schaltmatrix</translation>
    </message>
    <message>
        <source>Routing: outputs in rows, inputs in columns</source>
        <translation>Schaltzustand: Ausgänge in Zeilen, Eingänge in Spalten</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Presets</source>
        <translation>Presets</translation>
    </message>
    <message>
        <source>Take mode</source>
        <translation>Take-Modus</translation>
    </message>
    <message>
        <source>Take</source>
        <translation>Take</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Routing changes, newest first</source>
        <translation>Schaltvorgänge, neueste zuerst</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Ausgang</translation>
    </message>
    <message>
        <source>Input</source>
        <translation>Eingang</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>%1: from %2</source>
        <translation>%1: von %2</translation>
    </message>
    <message>
        <source>armed</source>
        <translation>vorgewählt</translation>
    </message>
    <message>
        <source>pending: sent, not yet confirmed by the unit</source>
        <translation>ausstehend: gesendet, vom Gerät noch nicht bestätigt</translation>
    </message>
    <message>
        <source>routed</source>
        <translation>geschaltet</translation>
    </message>
    <message>
        <source>not routed</source>
        <translation>nicht geschaltet</translation>
    </message>
    <message>
        <source>; locked by a remote client</source>
        <translation>; von einem Fernsteuer-Client gesperrt</translation>
    </message>
    <message>
        <source>%1 (locked)</source>
        <translation>%1 (gesperrt)</translation>
    </message>
    <message>
        <source>The unit is away: the grid is disabled until it is back.</source>
        <translation>Das Gerät ist nicht erreichbar: Die Matrix ist gesperrt, bis es wieder da ist.</translation>
    </message>
    <message>
        <source>Not answered: %1.</source>
        <translation>Nicht beantwortet: %1.</translation>
    </message>
    <message>
        <source>The unit is away: nothing was sent.</source>
        <translation>Das Gerät ist nicht erreichbar: Nichts wurde gesendet.</translation>
    </message>
    <message>
        <source>%1 is locked by a remote client: nothing was sent.</source>
        <translation>%1 ist von einem Fernsteuer-Client gesperrt: Nichts wurde gesendet.</translation>
    </message>
    <message>
        <source>Nothing routes the unit here: the route was not sent.</source>
        <translation>Hier schaltet nichts das Gerät: Der Schaltbefehl wurde nicht gesendet.</translation>
    </message>
    <message>
        <source>%1: disconnecting…</source>
        <translation>%1: wird getrennt…</translation>
    </message>
    <message>
        <source>%1: routing…</source>
        <translation>%1: wird geschaltet…</translation>
    </message>
    <message>
        <source>%1: disconnected</source>
        <translation>%1: getrennt</translation>
    </message>
    <message>
        <source>%1: confirmed by the unit.</source>
        <translation>%1: vom Gerät bestätigt.</translation>
    </message>
    <message>
        <source>%1: refused by the unit; showing the unit&apos;s own routing.</source>
        <translation>%1: vom Gerät abgelehnt; angezeigt wird der Schaltzustand des Geräts.</translation>
    </message>
    <message>
        <source>There is no preset &quot;%1&quot; for this unit.</source>
        <translation>Für dieses Gerät gibt es kein Preset „%1“.</translation>
    </message>
    <message>
        <source>A preset named &quot;%1&quot; exists. Replace it with the current routing?</source>
        <translation>Ein Preset namens „%1“ gibt es schon. Durch den aktuellen Schaltzustand ersetzen?</translation>
    </message>
    <message>
        <source>&quot;%1&quot; was kept as it was.</source>
        <translation>„%1“ bleibt unverändert.</translation>
    </message>
    <message>
        <source>Saved &quot;%1&quot;.</source>
        <translation>„%1“ gespeichert.</translation>
    </message>
    <message>
        <source>Renamed &quot;%1&quot; to &quot;%2&quot;.</source>
        <translation>„%1“ in „%2“ umbenannt.</translation>
    </message>
    <message>
        <source>Delete the preset &quot;%1&quot;?</source>
        <translation>Das Preset „%1“ löschen?</translation>
    </message>
    <message>
        <source>Deleted &quot;%1&quot;.</source>
        <translation>„%1“ gelöscht.</translation>
    </message>
    <message>
        <source>Save preset</source>
        <translation>Preset speichern</translation>
    </message>
    <message>
        <source>Preset name</source>
        <translation>Preset-Name</translation>
    </message>
    <message>
        <source>&amp;Name:</source>
        <translation>&amp;Name:</translation>
    </message>
    <message>
        <source>Outputs:</source>
        <translation>Ausgänge:</translation>
    </message>
    <message>
        <source>Rename preset</source>
        <translation>Preset umbenennen</translation>
    </message>
    <message>
        <source>New name for &quot;%1&quot;:</source>
        <translation>Neuer Name für „%1“:</translation>
    </message>
    <message>
        <source>Presets exported to %1.</source>
        <translation>Presets nach %1 exportiert.</translation>
    </message>
    <message>
        <source>A preset named &quot;%1&quot; exists. Replace it with the imported one?</source>
        <translation>Ein Preset namens „%1“ gibt es schon. Durch das importierte ersetzen?</translation>
    </message>
    <message>
        <source>Imported %1: %2 added, %3 replaced, %4 kept as they were.</source>
        <translation>%1 importiert: %2 hinzugefügt, %3 ersetzt, %4 unverändert.</translation>
    </message>
    <message>
        <source>%1 was not renamed: the name %2.</source>
        <translation>%1 wurde nicht umbenannt: der Name %2.</translation>
    </message>
    <message>
        <source>%1 was not renamed.</source>
        <translation>%1 wurde nicht umbenannt.</translation>
    </message>
    <message>
        <source>%1 is &quot;%2&quot; here for now, but it was not saved: %3.</source>
        <translation>%1 heißt hier vorerst „%2“, wurde aber nicht gespeichert: %3.</translation>
    </message>
    <message>
        <source>%1 is now &quot;%2&quot;.</source>
        <translation>%1 heißt jetzt „%2“.</translation>
    </message>
    <message>
        <source>Rename port</source>
        <translation>Anschluss umbenennen</translation>
    </message>
    <message>
        <source>Name of %1:</source>
        <translation>Name von %1:</translation>
    </message>
    <message>
        <source>Export presets</source>
        <translation>Presets exportieren</translation>
    </message>
    <message>
        <source>Presets (*.json);;All files (*)</source>
        <translation>Presets (*.json);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Import presets</source>
        <translation>Presets importieren</translation>
    </message>
    <message>
        <source>%1 is locked by a remote client: not armed.</source>
        <translation>%1 ist von einem Fernsteuer-Client gesperrt: nicht vorgewählt.</translation>
    </message>
    <message>
        <source>Nothing is armed: nothing was sent.</source>
        <translation>Nichts ist vorgewählt: Nichts wurde gesendet.</translation>
    </message>
    <message>
        <source>There is nothing to undo.</source>
        <translation>Es gibt nichts rückgängig zu machen.</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keiner</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Rückgängig</translation>
    </message>
    <message>
        <source>Ctrl+Z</source>
        <translation>Ctrl+Z</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Wiederherstellen</translation>
    </message>
    <message>
        <source>Ctrl+Shift+Z</source>
        <translation>Ctrl+Shift+Z</translation>
    </message>
    <message>
        <source>Ta&amp;ke mode</source>
        <translation>Ta&amp;ke-Modus</translation>
    </message>
    <message>
        <source>&amp;Take</source>
        <translation>&amp;Take</translation>
    </message>
    <message>
        <source>Ctrl+Return</source>
        <translation>Ctrl+Return</translation>
    </message>
    <message>
        <source>&amp;Clear armed</source>
        <translation>Vorgewählte &amp;verwerfen</translation>
    </message>
    <message>
        <source>Ctrl+Backspace</source>
        <translation>Ctrl+Backspace</translation>
    </message>
    <message>
        <source>Close &amp;window</source>
        <translation>Fenster &amp;schließen</translation>
    </message>
    <message>
        <source>Ctrl+W</source>
        <translation>Ctrl+W</translation>
    </message>
    <message>
        <source>● routed   … pending   ◇ armed   shaded row: locked by a remote client</source>
        <translation>● geschaltet   … ausstehend   ◇ vorgewählt   grau hinterlegte Zeile: von einem Fernsteuer-Client gesperrt</translation>
    </message>
    <message>
        <source>%1 · %2</source>
        <translation>%1 · %2</translation>
    </message>
    <message>
        <source>The unit&apos;s routing is not read yet: &quot;%1&quot; was not recalled.</source>
        <translation>Der Schaltzustand des Geräts ist noch nicht gelesen: „%1“ wurde nicht abgerufen.</translation>
    </message>
    <message>
        <source>Take: the route was confirmed by the unit.</source>
        <translation>Take: Die Schaltung wurde vom Gerät bestätigt.</translation>
    </message>
    <message>
        <source>Take: %1 routes confirmed by the unit.</source>
        <translation>Take: %1 Schaltungen vom Gerät bestätigt.</translation>
    </message>
    <message>
        <source>Take in part: %1.</source>
        <translation>Take teilweise: %1.</translation>
    </message>
    <message>
        <source>%1: no source</source>
        <translation>%1: keine Quelle</translation>
    </message>
    <message>
        <source>Crosspoints armed: %1. Take them, or clear them, before leaving take mode?</source>
        <translation>Vorgewählte Koppelpunkte: %1. Vor dem Verlassen des Take-Modus ausführen oder verwerfen?</translation>
    </message>
    <message>
        <source>Take them</source>
        <translation>Ausführen</translation>
    </message>
    <message>
        <source>Clear them</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Still in take mode; crosspoints armed: %1.</source>
        <translation>Weiter im Take-Modus; vorgewählte Koppelpunkte: %1.</translation>
    </message>
    <message>
        <source>Take mode: a click arms a crosspoint; Take sends what is armed.</source>
        <translation>Take-Modus: Ein Klick wählt einen Koppelpunkt vor; Take sendet das Vorgewählte.</translation>
    </message>
    <message>
        <source>Take mode off: a click routes at once.</source>
        <translation>Take-Modus aus: Ein Klick schaltet sofort.</translation>
    </message>
    <message>
        <source>%1: disconnect armed</source>
        <translation>%1: Trennen vorgewählt</translation>
    </message>
    <message>
        <source>%1: armed</source>
        <translation>%1: vorgewählt</translation>
    </message>
    <message>
        <source>%1; armed in all: %2, Take sends them.</source>
        <translation>%1; insgesamt vorgewählt: %2, Take sendet sie.</translation>
    </message>
    <message>
        <source>Taking the armed crosspoints: %1…</source>
        <translation>Die vorgewählten Koppelpunkte werden gesendet: %1…</translation>
    </message>
    <message>
        <source>Nothing is armed.</source>
        <translation>Nichts ist vorgewählt.</translation>
    </message>
    <message>
        <source>Armed crosspoints cleared: %1; nothing was sent.</source>
        <translation>Vorgewählte Koppelpunkte verworfen: %1; nichts wurde gesendet.</translation>
    </message>
    <message>
        <source>There is nothing to redo.</source>
        <translation>Es gibt nichts wiederherzustellen.</translation>
    </message>
    <message>
        <source>Undo %1</source>
        <translation>%1 rückgängig machen</translation>
    </message>
    <message>
        <source>Redo %1</source>
        <translation>%1 wiederherstellen</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>Take (%1)</source>
        <translation>Take (%1)</translation>
    </message>
    <message>
        <source>Send the armed crosspoints (%1)</source>
        <translation>Die vorgewählten Koppelpunkte senden (%1)</translation>
    </message>
    <message>
        <source>Drop the armed crosspoints, sending nothing (%1)</source>
        <translation>Die vorgewählten Koppelpunkte verwerfen, ohne zu senden (%1)</translation>
    </message>
    <message>
        <source>%1 from %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>outputs: %1</source>
        <translation>Ausgänge: %1</translation>
    </message>
</context>
<context>
    <name>corvane::RoutingHistory</name>
    <message>
        <source>Input %1</source>
        <translation>Eingang %1</translation>
    </message>
    <message>
        <source>Output %1</source>
        <translation>Ausgang %1</translation>
    </message>
    <message>
        <source>Rename %1 to &quot;%2&quot;</source>
        <translation>%1 in „%2“ umbenennen</translation>
    </message>
    <message>
        <source>Disconnect %1</source>
        <translation>%1 trennen</translation>
    </message>
    <message>
        <source>Route %1 from %2</source>
        <translation>%1 von %2 schalten</translation>
    </message>
    <message>
        <source>Recall %1</source>
        <translation>%1 abrufen</translation>
    </message>
    <message>
        <source>There is nothing to undo.</source>
        <translation>Es gibt nichts rückgängig zu machen.</translation>
    </message>
    <message>
        <source>There is nothing to redo.</source>
        <translation>Es gibt nichts wiederherzustellen.</translation>
    </message>
    <message>
        <source>A recall is still running: nothing was undone.</source>
        <translation>Ein Abruf läuft noch: Nichts wurde rückgängig gemacht.</translation>
    </message>
    <message>
        <source>A recall is still running: nothing was redone.</source>
        <translation>Ein Abruf läuft noch: Nichts wurde wiederhergestellt.</translation>
    </message>
    <message>
        <source>The unit is away: nothing was undone.</source>
        <translation>Das Gerät ist nicht erreichbar: Nichts wurde rückgängig gemacht.</translation>
    </message>
    <message>
        <source>The unit is away: nothing was redone.</source>
        <translation>Das Gerät ist nicht erreichbar: Nichts wurde wiederhergestellt.</translation>
    </message>
    <message>
        <source>Undone: %1.</source>
        <translation>Rückgängig gemacht: %1.</translation>
    </message>
    <message>
        <source>Redone: %1.</source>
        <translation>Wiederhergestellt: %1.</translation>
    </message>
    <message>
        <source>not taken by the unit for %1</source>
        <translation>vom Gerät nicht übernommen für %1</translation>
    </message>
    <message>
        <source>Undo %1 (in part)</source>
        <translation>%1 rückgängig (teilweise)</translation>
    </message>
    <message>
        <source>Redo %1 (in part)</source>
        <translation>%1 wiederhergestellt (teilweise)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; was not undone: %2; it stays done.</source>
        <translation>„%1“ wurde nicht rückgängig gemacht: %2; es bleibt ausgeführt.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; was not redone: %2; it stays undone.</source>
        <translation>„%1“ wurde nicht wiederhergestellt: %2; es bleibt rückgängig gemacht.</translation>
    </message>
    <message>
        <source>Undone: %1; %2.</source>
        <translation>Rückgängig gemacht: %1; %2.</translation>
    </message>
    <message>
        <source>Redone: %1; %2.</source>
        <translation>Wiederhergestellt: %1; %2.</translation>
    </message>
</context>
<context>
    <name>corvane::StartRecall</name>
    <message>
        <source>--recall: no preset &quot;%1&quot; for the unit %2 in %3; nothing recalled</source>
        <translation>--recall: kein Preset „%1“ für das Gerät %2 in %3; nichts abgerufen</translation>
    </message>
    <message>
        <source>--recall: no unit came up within %1 s; &quot;%2&quot; not recalled</source>
        <translation>--recall: Innerhalb von %1 s war kein Gerät bereit; „%2“ nicht abgerufen</translation>
    </message>
    <message>
        <source>--recall: the unit did not answer every route within %1 s (%2)</source>
        <translation>--recall: Das Gerät hat nicht jede Verbindung innerhalb von %1 s beantwortet (%2)</translation>
    </message>
</context>
<context>
    <name>corvane::TMainForm</name>
    <message>
        <source>Ctrl+G</source>
        <translation>Ctrl+G</translation>
    </message>
    <message>
        <source>Power switch</source>
        <translation>Netzschalter</translation>
    </message>
    <message>
        <source>On. A click ends the program.</source>
        <translation>Ein. Ein Klick beendet das Programm.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Unable to connect to patch bay</source>
        <translation>Keine Verbindung zur Kreuzschiene möglich</translation>
    </message>
    <message>
        <source>Port names…</source>
        <translation>Anschlussnamen…</translation>
    </message>
    <message>
        <source>Routing grid…</source>
        <translation>Schaltmatrix…</translation>
    </message>
    <message>
        <source>Recall preset</source>
        <translation>Preset abrufen</translation>
    </message>
    <message>
        <source>Input %1</source>
        <translation>Eingang %1</translation>
    </message>
    <message>
        <source>Output %1</source>
        <translation>Ausgang %1</translation>
    </message>
    <message>
        <source>Dark.</source>
        <translation>Dunkel.</translation>
    </message>
    <message>
        <source>Lit red.</source>
        <translation>Leuchtet rot.</translation>
    </message>
    <message>
        <source>Lit pale red (editing).</source>
        <translation>Leuchtet blassrot (Bearbeitung).</translation>
    </message>
    <message>
        <source> Feeds no output.</source>
        <translation> Speist keinen Ausgang.</translation>
    </message>
    <message>
        <source> Feeds output %1.</source>
        <translation> Speist Ausgang %1.</translation>
    </message>
    <message>
        <source> Feeds outputs %1.</source>
        <translation> Speist die Ausgänge %1.</translation>
    </message>
    <message>
        <source> From input %1.</source>
        <translation> Von Eingang %1.</translation>
    </message>
    <message>
        <source> No source.</source>
        <translation> Keine Quelle.</translation>
    </message>
    <message>
        <source>Rename %1 ports</source>
        <translation>%1 Anschlüsse umbenennen</translation>
    </message>
</context>
<context>
    <name>corvane::routing::RoutingController</name>
    <message>
        <source>Routing read from the unit</source>
        <translation>Schaltzustand vom Gerät gelesen</translation>
    </message>
</context>
<context>
    <name>corvane::routing::SalvoRunner</name>
    <message>
        <source>Output %1</source>
        <translation>Ausgang %1</translation>
    </message>
    <message>
        <source>%1 (left with no source)</source>
        <translation>%1 (bleibt ohne Quelle)</translation>
    </message>
    <message>
        <source>%1 (may be left with no source)</source>
        <translation>%1 (bleibt womöglich ohne Quelle)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; recalled: the unit already has that routing.</source>
        <translation>„%1“ abgerufen: Das Gerät hat diesen Schaltzustand schon.</translation>
    </message>
    <message>
        <source>%1 recalled: the route was confirmed by the unit.</source>
        <translation>%1 abgerufen: Das Gerät hat die Schaltung bestätigt.</translation>
    </message>
    <message>
        <source>%1 recalled: all %2 routes confirmed by the unit.</source>
        <translation>%1 abgerufen: Das Gerät hat alle %2 Schaltungen bestätigt.</translation>
    </message>
    <message>
        <source>refused by the unit: %1</source>
        <translation>vom Gerät abgelehnt: %1</translation>
    </message>
    <message>
        <source>not answered: %1</source>
        <translation>nicht beantwortet: %1</translation>
    </message>
    <message>
        <source>skipped, locked by a remote client: %1</source>
        <translation>übersprungen, von einem Fernsteuer-Client gesperrt: %1</translation>
    </message>
    <message>
        <source>%1 recalled in part: %2.</source>
        <translation>%1 teilweise abgerufen: %2.</translation>
    </message>
    <message>
        <source>A recall is still running: &quot;%1&quot; was not recalled.</source>
        <translation>Ein Abruf läuft noch: „%1“ wurde nicht abgerufen.</translation>
    </message>
    <message>
        <source>The unit is away: &quot;%1&quot; was not recalled.</source>
        <translation>Das Gerät ist nicht erreichbar: „%1“ wurde nicht abgerufen.</translation>
    </message>
    <message>
        <source>Recalling &quot;%1&quot;: %2 of %3 routes answered…</source>
        <translation>„%1“ wird abgerufen: %2 von %3 Schaltungen beantwortet…</translation>
    </message>
    <message>
        <source>Output %1 (by %2)</source>
        <translation>Ausgang %1 (von %2)</translation>
    </message>
    <message>
        <source>left as changed since: %1</source>
        <translation>belassen, seither geändert: %1</translation>
    </message>
</context>
</TS>
