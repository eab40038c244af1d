/*
 * Reads a form's XML into a table from part name to rectangle, then fills a PanelLayout from that
 * table. The filling asks a callback for each rectangle, so the part names stay in one place
 * whatever the source of the geometry. A failure returns false with a message that starts with the
 * path, and the layout is written only once the XML has parsed without error.
 */
#include "panel/panel_layout.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

namespace corvane {

PanelLayout LayoutFromParts(const std::function<QRect(const QString& name)>& geometryOf)
{
    PanelLayout layout;
    layout.window = geometryOf(QStringLiteral("TMainForm")).size();
    layout.picture = geometryOf(QStringLiteral("Image1"));
    layout.powerSwitch = geometryOf(QStringLiteral("Image2"));
    // Channels count from 0 in the arrays but from 1 in the part names: c = 0 looks up
    // Ch1InputButton, c = 7 Ch8InputButton.
    for (int c = 0; c < 8; ++c) {
        const QString n = QString::number(c + 1);
        layout.inputButtons[c] = geometryOf(QStringLiteral("Ch") + n + QStringLiteral("InputButton"));
        layout.outputButtons[c] = geometryOf(QStringLiteral("Ch") + n + QStringLiteral("OutputButton"));
        layout.inputLeds[c] = geometryOf(QStringLiteral("Ch") + n + QStringLiteral("InputLed"));
        layout.outputLeds[c] = geometryOf(QStringLiteral("Ch") + n + QStringLiteral("OutputLed"));
    }
    return layout;
}

namespace {

// The <rect> of a <property name="geometry">, the reader standing on <rect>.
QRect ReadRect(QXmlStreamReader& xml)
{
    int x = 0, y = 0, w = 0, h = 0;
    while (xml.readNextStartElement()) {
        // readElementText() stops on the child's end tag, where name() still gives the child's
        // name; text that is no number counts as 0.
        const int value = xml.readElementText().toInt();
        if (xml.name() == QLatin1String("x"))
            x = value;
        else if (xml.name() == QLatin1String("y"))
            y = value;
        else if (xml.name() == QLatin1String("width"))
            w = value;
        else if (xml.name() == QLatin1String("height"))
            h = value;
    }
    return {x, y, w, h};
}

} // namespace

bool ReadPanelLayout(const QString& uiPath, PanelLayout& layout, QString& error)
{
    QFile file(uiPath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = uiPath + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // Part name -> geometry: a widget's is its "geometry" property; a part
    // the form paints itself (the picture, an LED) is a rectangle property of
    // the form's own, named after the part (stdset="0").
    QHash<QString, QRect> geometries;
    QStringList widgets; // the enclosing <widget> names, innermost last
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("widget")) {
            widgets << xml.attributes().value(QLatin1String("name")).toString();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("widget")) {
            widgets.removeLast();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("property") && !widgets.isEmpty()) {
            const QString property = xml.attributes().value(QLatin1String("name")).toString();
            const bool own = xml.attributes().value(QLatin1String("stdset")) == QLatin1String("0");
            // readNextStartElement() moves the reader on to the property's value, so the name test
            // has to come first; a repeated key keeps the later rectangle.
            if ((property == QLatin1String("geometry") || own) && xml.readNextStartElement()
                && xml.name() == QLatin1String("rect"))
                geometries.insert(own ? property : widgets.last(), ReadRect(xml));
        }
    }
    // atEnd() also turns true on a parse error, so leaving the loop does not prove the form was
    // read whole.
    if (xml.hasError()) {
        error = QStringLiteral("%1:%2: %3").arg(uiPath).arg(xml.lineNumber()).arg(xml.errorString());
        return false;
    }
    QStringList missing;
    // Missing names are gathered so that one message lists them all; each leaves a null rectangle
    // in the layout, which is already overwritten when false is returned.
    layout = LayoutFromParts([&](const QString& name) {
        if (!geometries.contains(name))
            missing << name;
        return geometries.value(name);
    });
    if (!missing.isEmpty()) {
        error = uiPath + QStringLiteral(": no geometry for ") + missing.join(QStringLiteral(", "));
        return false;
    }
    return true;
}

} // namespace corvane
