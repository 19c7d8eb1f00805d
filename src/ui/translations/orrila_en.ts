<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- English is the source language; this file only gives the counted texts their singular. -->
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>MediaGrid</name>
    <message numerus="yes">
        <source>Download %n originals</source>
        <translation>
            <numerusform>Download %n original</numerusform>
            <numerusform>Download %n originals</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>MediaSelectionBar</name>
    <message numerus="yes">
        <source>%n selected</source>
        <translation>
            <numerusform>%n selected</numerusform>
            <numerusform>%n selected</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Download %n originals</source>
        <translation>
            <numerusform>Download %n original</numerusform>
            <numerusform>Download %n originals</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TransferText</name>
    <message numerus="yes">
        <source>%n originals saved</source>
        <translation>
            <numerusform>%n original saved</numerusform>
            <numerusform>%n originals saved</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n bytes</source>
        <translation>
            <numerusform>%n byte</numerusform>
            <numerusform>%n bytes</numerusform>
        </translation>
    </message>
</context>
</TS>
