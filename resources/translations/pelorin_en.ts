<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>AutoReplyRuleDialog</name>
    <message numerus="yes">
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="307"/>
        <source>Sends %n byte(s): %1</source>
        <translation>
            <numerusform>Sends %n byte: %1</numerusform>
            <numerusform>Sends %n bytes: %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CommandEditor</name>
    <message numerus="yes">
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="230"/>
        <source>On the focused port this sends %n byte(s): %1</source>
        <translation>
            <numerusform>On the focused port this sends %n byte: %1</numerusform>
            <numerusform>On the focused port this sends %n bytes: %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CommandLibraryDialog</name>
    <message numerus="yes">
        <location filename="../../src/automation/command_library_dialog.cpp" line="312"/>
        <source>Remove the group &quot;%1&quot; and its %n command(s)?</source>
        <translation>
            <numerusform>Remove the group &quot;%1&quot; and its %n command?</numerusform>
            <numerusform>Remove the group &quot;%1&quot; and its %n commands?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/command_library_dialog.cpp" line="436"/>
        <source>Added %n group(s) and sequence(s) from %1. Names already in use got a number.</source>
        <translation>
            <numerusform>Added %n group and sequence from %1. Names already in use got a number.</numerusform>
            <numerusform>Added %n groups and sequences from %1. Names already in use got a number.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="243"/>
        <source>Ready to run, %n step(s).</source>
        <translation>
            <numerusform>Ready to run, %n step.</numerusform>
            <numerusform>Ready to run, %n steps.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CommandLibraryText</name>
    <message numerus="yes">
        <location filename="../../src/automation/command_library.cpp" line="100"/>
        <source>Repeat from %1, %n time(s) in all</source>
        <translation>
            <numerusform>Repeat from %1, %n time in all</numerusform>
            <numerusform>Repeat from %1, %n times in all</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>FramesPanel</name>
    <message numerus="yes">
        <location filename="../../src/decode/frames_panel.cpp" line="391"/>
        <source>%n frame(s)</source>
        <translation>
            <numerusform>%n frame</numerusform>
            <numerusform>%n frames</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>LiveSyncSources</name>
    <message numerus="yes">
        <location filename="../../src/app/live_sync_sources.cpp" line="134"/>
        <source>Live Relay · %n relay(s) to your own computers</source>
        <translation>
            <numerusform>Live Relay · %n relay to your own computers</numerusform>
            <numerusform>Live Relay · %n relays to your own computers</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message numerus="yes">
        <location filename="../../src/app/mainwindow_export.cpp" line="171"/>
        <source>Exported %n record(s) to %1.</source>
        <translation>
            <numerusform>Exported %n record to %1.</numerusform>
            <numerusform>Exported %n records to %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/app/mainwindow_replay.cpp" line="183"/>
        <source>%n port(s)</source>
        <translation>
            <numerusform>%n port</numerusform>
            <numerusform>%n ports</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ModbusDecoder</name>
    <message numerus="yes">
        <location filename="../../src/decode/modbus_decoder.cpp" line="556"/>
        <source>%n coil(s)</source>
        <translation>
            <numerusform>%n coil</numerusform>
            <numerusform>%n coils</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/decode/modbus_decoder.cpp" line="559"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="604"/>
        <source>%n byte(s)</source>
        <translation>
            <numerusform>%n byte</numerusform>
            <numerusform>%n bytes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/decode/modbus_decoder.cpp" line="566"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="595"/>
        <source>%n register(s)</source>
        <translation>
            <numerusform>%n register</numerusform>
            <numerusform>%n registers</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PlotPanel</name>
    <message numerus="yes">
        <location filename="../../src/plot/plot_panel_stats.cpp" line="122"/>
        <source>%n channel(s)</source>
        <translation>
            <numerusform>%n channel</numerusform>
            <numerusform>%n channels</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ReplayWindow</name>
    <message numerus="yes">
        <location filename="../../src/replay/replay_window.cpp" line="409"/>
        <source>%n line(s) could not be read and were skipped.</source>
        <translation>
            <numerusform>%n line could not be read and was skipped.</numerusform>
            <numerusform>%n lines could not be read and were skipped.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/replay/replay_window_export.cpp" line="231"/>
        <source>Exported %n record(s) to %1.</source>
        <translation>
            <numerusform>Exported %n record to %1.</numerusform>
            <numerusform>Exported %n records to %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/replay/replay_window_playback.cpp" line="648"/>
        <source>Reloaded: %n event(s).</source>
        <translation>
            <numerusform>Reloaded: %n event.</numerusform>
            <numerusform>Reloaded: %n events.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SelectionSaveDialog</name>
    <message numerus="yes">
        <location filename="../../src/export/export_dialogs.cpp" line="87"/>
        <source>%n byte(s) from %1</source>
        <translation>
            <numerusform>%n byte from %1</numerusform>
            <numerusform>%n bytes from %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SequenceBar</name>
    <message numerus="yes">
        <location filename="../../src/automation/sequence_bar.cpp" line="118"/>
        <source>%n failed</source>
        <translation>
            <numerusform>%n failed</numerusform>
            <numerusform>%n failed</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SequenceEngine</name>
    <message numerus="yes">
        <location filename="../../src/automation/sequence_engine.cpp" line="201"/>
        <source>%n byte(s) sent</source>
        <translation>
            <numerusform>%n byte sent</numerusform>
            <numerusform>%n bytes sent</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/sequence_engine.cpp" line="312"/>
        <source>%n expectation(s) not met</source>
        <translation>
            <numerusform>%n expectation not met</numerusform>
            <numerusform>%n expectations not met</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SequenceReportText</name>
    <message numerus="yes">
        <location filename="../../src/automation/sequence_report.cpp" line="85"/>
        <source>%n failed</source>
        <translation>
            <numerusform>%n failed</numerusform>
            <numerusform>%n failed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/sequence_report.cpp" line="128"/>
        <source>(%n more step execution(s) not listed)</source>
        <translation>
            <numerusform>(%n more step execution not listed)</numerusform>
            <numerusform>(%n more step executions not listed)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SerialPortWidget</name>
    <message numerus="yes">
        <location filename="../../src/terminal/serialportwidget.cpp" line="369"/>
        <source>Sequence &quot;%1&quot; started, %n step(s)</source>
        <translation>
            <numerusform>Sequence &quot;%1&quot; started, %n step</numerusform>
            <numerusform>Sequence &quot;%1&quot; started, %n steps</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/selection_actions.cpp" line="98"/>
        <source>Copied %n byte(s) as hex.</source>
        <translation>
            <numerusform>Copied %n byte as hex.</numerusform>
            <numerusform>Copied %n bytes as hex.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/selection_actions.cpp" line="103"/>
        <source>Copied %n byte(s) as a hex dump.</source>
        <translation>
            <numerusform>Copied %n byte as a hex dump.</numerusform>
            <numerusform>Copied %n bytes as a hex dump.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/selection_actions.cpp" line="110"/>
        <source>Copied %n byte(s) as a C array.</source>
        <translation>
            <numerusform>Copied %n byte as a C array.</numerusform>
            <numerusform>Copied %n bytes as a C array.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="86"/>
        <source>%n rule(s)</source>
        <translation>
            <numerusform>%n rule</numerusform>
            <numerusform>%n rules</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="89"/>
        <source>%n reply(s)</source>
        <translation>
            <numerusform>%n reply</numerusform>
            <numerusform>%n replies</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="113"/>
        <source>Auto reply %1: %n byte(s) sent</source>
        <translation>
            <numerusform>Auto reply %1: %n byte sent</numerusform>
            <numerusform>Auto reply %1: %n bytes sent</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="115"/>
        <source>Auto reply %1: %n byte(s) sent to %2</source>
        <translation>
            <numerusform>Auto reply %1: %n byte sent to %2</numerusform>
            <numerusform>Auto reply %1: %n bytes sent to %2</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SessionExportDialog</name>
    <message numerus="yes">
        <location filename="../../src/export/export_dialogs.cpp" line="313"/>
        <source>All ports (%n)</source>
        <translation>
            <numerusform>All ports (%n)</numerusform>
            <numerusform>All ports (%n)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/export/export_dialogs.cpp" line="384"/>
        <source>%1 holds %n record(s) (%2) since %3.</source>
        <translation>
            <numerusform>%1 holds %n record (%2) since %3.</numerusform>
            <numerusform>%1 holds %n records (%2) since %3.</numerusform>
        </translation>
    </message>
</context>
</TS>
