<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AutoReplyEngine</name>
    <message>
        <location filename="../../src/automation/auto_reply_engine.cpp" line="100"/>
        <source>The character &apos;%1&apos; takes several bytes in %2, so it cannot stand inside [ ].</source>
        <translation>字符“%1”在 %2 中占多个字节，不能放在 [ ] 中。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_engine.cpp" line="220"/>
        <source>&quot;%1&quot; is not whole bytes: use two hex digits per byte.</source>
        <translation>“%1”不是完整的字节：每个字节请用两位十六进制数字。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_engine.cpp" line="229"/>
        <source>?? (any byte) is only allowed in a pattern, not in a reply.</source>
        <translation>??（任意字节）只能用在匹配模式中，不能用在应答中。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_engine.cpp" line="239"/>
        <source>&quot;%1&quot; is not a hex byte.</source>
        <translation>“%1”不是十六进制字节。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_engine.cpp" line="259"/>
        <source>The pattern is empty.</source>
        <translation>匹配模式为空。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_engine.cpp" line="327"/>
        <source>Invalid regular expression: %1</source>
        <translation>无效的正则表达式：%1</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_engine.cpp" line="329"/>
        <source>The pattern matches empty input.</source>
        <translation>匹配模式会匹配空输入。</translation>
    </message>
</context>
<context>
    <name>BridgeState</name>
    <message>
        <location filename="../../src/bridge/bridge_types.cpp" line="9"/>
        <source>Off</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_types.cpp" line="11"/>
        <source>Idle</source>
        <translation>空闲</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_types.cpp" line="13"/>
        <source>Running</source>
        <translation>运行中</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_types.cpp" line="15"/>
        <source>Degraded</source>
        <translation>降级</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_types.cpp" line="17"/>
        <source>Suspended</source>
        <translation>已暂停</translation>
    </message>
</context>
<context>
    <name>CommandLibraryCodec</name>
    <message>
        <location filename="../../src/automation/command_library_codec.cpp" line="228"/>
        <source>The file could not be written.</source>
        <translation>无法写入文件。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_codec.cpp" line="257"/>
        <source>The existing file could not be replaced.</source>
        <translation>无法替换现有文件。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_codec.cpp" line="281"/>
        <source>The file does not exist.</source>
        <translation>文件不存在。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_codec.cpp" line="284"/>
        <source>The file could not be read.</source>
        <translation>无法读取文件。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_codec.cpp" line="286"/>
        <source>This is not a VYN command file.</source>
        <translation>这不是 VYN 命令文件。</translation>
    </message>
</context>
<context>
    <name>CommandLibraryText</name>
    <message>
        <location filename="../../src/automation/command_library.cpp" line="67"/>
        <source>(empty)</source>
        <translation>（空）</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library.cpp" line="86"/>
        <source>Send %1</source>
        <translation>发送 %1</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library.cpp" line="88"/>
        <source>Wait %1 ms</source>
        <translation>等待 %1 毫秒</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library.cpp" line="92"/>
        <source>Expect &quot;%1&quot; within %2 ms</source>
        <translation>在 %2 毫秒内等待“%1”</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library.cpp" line="93"/>
        <source>Expect &quot;%1&quot; (no time limit)</source>
        <translation>等待“%1”（无时间限制）</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library.cpp" line="97"/>
        <source>the start</source>
        <translation>开头</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/command_library.cpp" line="100"/>
        <source>Repeat from %1, %n time(s) in all</source>
        <translation>
            <numerusform>从%1起重复，共 %n 次</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library.cpp" line="101"/>
        <source>Repeat from %1 until stopped</source>
        <translation>从%1起重复，直到停止</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library.cpp" line="104"/>
        <source>Label &quot;%1&quot;</source>
        <translation>标签“%1”</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library.cpp" line="111"/>
        <source>The command is empty.</source>
        <translation>命令为空。</translation>
    </message>
</context>
<context>
    <name>ConnectionController</name>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="94"/>
        <source>baud rate %1</source>
        <translation>波特率 %1</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="97"/>
        <source>%1 data bits</source>
        <translation>数据位 %1</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="100"/>
        <source>parity</source>
        <translation>校验位</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="103"/>
        <source>stop bits</source>
        <translation>停止位</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="106"/>
        <source>flow control</source>
        <translation>流控</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="109"/>
        <source>%1 was refused by the driver: %2</source>
        <translation>驱动程序拒绝了%1：%2</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="125"/>
        <source>Serial Port %1 OPEN FAILED! ERROR: </source>
        <translation>串口 %1 打开失败！错误: </translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="155"/>
        <source>Serial Port %1 OPEN SUCCESS</source>
        <translation>串口 %1 打开成功</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="166"/>
        <source>the port is not open</source>
        <translation>端口未打开</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="193"/>
        <source>RTS is managed automatically by RTS/CTS flow control</source>
        <translation>RTS 由 RTS/CTS 流控自动管理</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="206"/>
        <source>Break</source>
        <translation>Break 信号</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="212"/>
        <source>Failed to set %1: %2</source>
        <translation>设置 %1 失败：%2</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="232"/>
        <source>Open the serial port before sending Break</source>
        <translation>请先打开串口再发送 Break 信号</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="302"/>
        <source>Serial Port %1 DISCONNECTED</source>
        <translation>串口 %1 已断开</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="415"/>
        <source>TCP connect FAILED: %1</source>
        <translation>TCP 连接失败：%1</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="482"/>
        <source>Serial Port %1 CLOSE FAILED</source>
        <translation>串口 %1 关闭失败</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="483"/>
        <source>Serial Port %1 CLOSE SUCCESS</source>
        <translation>串口 %1 关闭成功</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="559"/>
        <source>UDP bind to port %1 FAILED: %2</source>
        <translation>UDP 绑定端口 %1 失败：%2</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="700"/>
        <source>No UDP peer to reply to yet</source>
        <translation>尚无可回复的 UDP 对端</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="737"/>
        <source>Refused %1: %2</source>
        <translation>已拒绝 %1：%2</translation>
    </message>
</context>
<context>
    <name>FileTransferSession</name>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="124"/>
        <source>The device cancelled the transfer.</source>
        <translation>设备取消了传输。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="132"/>
        <source>The connection was closed, so the transfer stopped. If this was a firmware update the device may be left with an incomplete image -- run the update again.</source>
        <translation>连接已关闭，传输已停止。如果这是固件升级，设备中的固件可能不完整 -- 请重新升级。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="139"/>
        <source>The connection was lost, so the transfer stopped. If this was a firmware update the device may be left with an incomplete image -- run the update again.</source>
        <translation>连接已断开，传输已停止。如果这是固件升级，设备中的固件可能不完整 -- 请重新升级。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="232"/>
        <source>(unnamed)</source>
        <translation>（未命名）</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="235"/>
        <source>Receiving with %1</source>
        <translation>正在以 %1 接收</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="236"/>
        <source>Sending %1 (%2, %3 bytes)</source>
        <translation>正在发送 %1（%2，%3 字节）</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="246"/>
        <source>Transfer complete: %1 bytes in %2 s, %3 KB/s, %4 retries</source>
        <translation>传输完成：%1 字节，用时 %2 秒，%3 KB/s，重试 %4 次</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="251"/>
        <source>Transfer failed: %1</source>
        <translation>传输失败：%1</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="253"/>
        <source> (%1% transferred)</source>
        <translation> (已传输 %1%)</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="260"/>
        <source>Cancelled.</source>
        <translation>已取消。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="261"/>
        <source>Cancelled. The device may still have received up to one more block of data -- if this was a firmware update, run the whole update again.</source>
        <translation>已取消。设备可能还多收到了最多一个数据块 -- 如果这是固件升级，请重新完整升级一次。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="294"/>
        <source>The device asked for the name &quot;%1&quot;; it was saved as &quot;%2&quot;.</source>
        <translation>设备要求的文件名为“%1”，已保存为“%2”。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="297"/>
        <source>A file of that name already existed, so this one was saved as &quot;%1&quot;.</source>
        <translation>同名文件已存在，因此本文件已保存为“%1”。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="308"/>
        <source>What arrived was kept as &quot;%1&quot;.</source>
        <translation>已收到的内容保存为“%1”。</translation>
    </message>
</context>
<context>
    <name>FrameTableModel</name>
    <message>
        <location filename="../../src/decode/frame_table_model.cpp" line="160"/>
        <source>OK</source>
        <translation>正常</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_table_model.cpp" line="162"/>
        <source>Exception</source>
        <translation>异常</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_table_model.cpp" line="164"/>
        <source>Checksum error</source>
        <translation>校验和错误</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_table_model.cpp" line="166"/>
        <source>Malformed</source>
        <translation>格式错误</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_table_model.cpp" line="168"/>
        <source>Incomplete</source>
        <translation>不完整</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_table_model.cpp" line="170"/>
        <source>Unrecognized</source>
        <translation>无法识别</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_table_model.cpp" line="269"/>
        <source>#</source>
        <translation>#</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_table_model.cpp" line="271"/>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_table_model.cpp" line="273"/>
        <source>Dir</source>
        <translation>方向</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_table_model.cpp" line="275"/>
        <source>Peer</source>
        <translation>对端</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_table_model.cpp" line="277"/>
        <source>Len</source>
        <translation>长度</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_table_model.cpp" line="279"/>
        <source>Raw</source>
        <translation>原始数据</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_table_model.cpp" line="281"/>
        <source>Summary</source>
        <translation>摘要</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_table_model.cpp" line="283"/>
        <source>Status</source>
        <translation>状态</translation>
    </message>
</context>
<context>
    <name>FrameTemplate</name>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="230"/>
        <source>The template needs a name.</source>
        <translation>模板需要一个名称。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="233"/>
        <source>Header framing needs at least one header byte.</source>
        <translation>帧头分帧至少需要一个帧头字节。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="235"/>
        <source>The header can be at most %1 bytes.</source>
        <translation>帧头最多 %1 字节。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="237"/>
        <source>The trailer can be at most %1 bytes.</source>
        <translation>帧尾最多 %1 字节。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="239"/>
        <source>The maximum frame size must be between %1 and %2 bytes.</source>
        <translation>最大帧长必须在 %1 到 %2 字节之间。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="241"/>
        <source>The frame timeout must be between 5 and 10000 ms.</source>
        <translation>帧超时必须在 5 到 10000 毫秒之间。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="245"/>
        <source>Delimiter framing needs a delimiter.</source>
        <translation>分隔符分帧需要一个分隔符。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="247"/>
        <source>The delimiter can be at most %1 bytes.</source>
        <translation>分隔符最多 %1 字节。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="251"/>
        <source>The idle gap must be between 1 and 60000 ms.</source>
        <translation>空闲间隔必须在 1 到 60000 毫秒之间。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="255"/>
        <source>The length field must be 1, 2 or 4 bytes wide.</source>
        <translation>长度字段的宽度必须为 1、2 或 4 字节。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="257"/>
        <source>The length field lies beyond the maximum frame size.</source>
        <translation>长度字段超出了最大帧长。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="259"/>
        <source>The length adjustment must be between -64 and 64.</source>
        <translation>长度修正值必须在 -64 到 64 之间。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="263"/>
        <source>The fixed length is shorter than the header, checksum and trailer together.</source>
        <translation>固定长度小于帧头、校验和与帧尾的总长度。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="266"/>
        <source>The fixed length exceeds the maximum frame size.</source>
        <translation>固定长度超过了最大帧长。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="270"/>
        <source>The checksum cannot start before the frame.</source>
        <translation>校验和的起始位置不能在帧之前。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="273"/>
        <source>A custom CRC must be 1 to 64 bits wide.</source>
        <translation>自定义 CRC 的宽度必须为 1 到 64 位。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="275"/>
        <source>A template can have at most %1 fields.</source>
        <translation>一个模板最多可有 %1 个字段。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="277"/>
        <source>(unnamed)</source>
        <translation>（未命名）</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="279"/>
        <source>Field &quot;%1&quot; starts outside the frame.</source>
        <translation>字段“%1”的起始位置在帧外。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="281"/>
        <source>Field &quot;%1&quot; has a negative length.</source>
        <translation>字段“%1”的长度为负数。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="284"/>
        <source>Bit field &quot;%1&quot; needs a 1, 2 or 4 byte container.</source>
        <translation>位字段“%1”需要 1、2 或 4 字节的容器。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="286"/>
        <source>Bit field &quot;%1&quot; does not fit its container.</source>
        <translation>位字段“%1”超出了其容器。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="289"/>
        <source>Field &quot;%1&quot; has an invalid condition.</source>
        <translation>字段“%1”的条件无效。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="291"/>
        <source>Field &quot;%1&quot; can show 0 to 15 decimals.</source>
        <translation>字段“%1”可显示 0 到 15 位小数。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="493"/>
        <location filename="../../src/decode/frame_template.cpp" line="499"/>
        <source>Checksum</source>
        <translation>校验和</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="498"/>
        <location filename="../../src/decode/frame_template.cpp" line="508"/>
        <source>%1 (expected %2)</source>
        <translation>%1（应为 %2）</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="510"/>
        <source>Delimiter</source>
        <translation>分隔符</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="510"/>
        <source>Trailer</source>
        <translation>帧尾</translation>
    </message>
</context>
<context>
    <name>FrameTemplateText</name>
    <message>
        <location filename="../../src/decode/frame_template_text.cpp" line="36"/>
        <source>Only hex digits (0-9, A-F) are allowed.</source>
        <translation>只允许十六进制数字（0-9、A-F）。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_text.cpp" line="41"/>
        <source>Hex bytes need two digits each.</source>
        <translation>每个十六进制字节需要两位数字。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_text.cpp" line="110"/>
        <source>Template</source>
        <translation>模板</translation>
    </message>
</context>
<context>
    <name>MessageCodec</name>
    <message>
        <location filename="../../src/port/message_codec.cpp" line="71"/>
        <source>The message ends with a lone backslash. Write \\ to send one.</source>
        <translation>消息以单个反斜杠结尾。要发送反斜杠请写 \\。</translation>
    </message>
    <message>
        <location filename="../../src/port/message_codec.cpp" line="82"/>
        <source>\x must be followed by two hex digits, as in \x1B.</source>
        <translation>\x 后面必须跟两位十六进制数字，如 \x1B。</translation>
    </message>
    <message>
        <location filename="../../src/port/message_codec.cpp" line="93"/>
        <source>Unknown escape sequence \%1. Write \\ to send a backslash.</source>
        <translation>未知的转义序列 \%1。要发送反斜杠请写 \\。</translation>
    </message>
</context>
<context>
    <name>ModbusCodec</name>
    <message>
        <location filename="../../src/decode/modbus_codec.cpp" line="21"/>
        <source>%1 must be between %2 and %3.</source>
        <translation>%1 必须在 %2 到 %3 之间。</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_codec.cpp" line="33"/>
        <source>Address %1 plus count %2 exceeds the 65536 address space.</source>
        <translation>地址 %1 加数量 %2 超出了 65536 的地址空间。</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_codec.cpp" line="65"/>
        <source>Slave ID must be between 0 and 247.</source>
        <translation>从站 ID 必须在 0 到 247 之间。</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_codec.cpp" line="73"/>
        <location filename="../../src/decode/modbus_codec.cpp" line="107"/>
        <source>Coil count</source>
        <translation>线圈数量</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_codec.cpp" line="83"/>
        <location filename="../../src/decode/modbus_codec.cpp" line="124"/>
        <source>Register count</source>
        <translation>寄存器数量</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_codec.cpp" line="91"/>
        <source>Write Single Coil needs exactly one value.</source>
        <translation>写单个线圈只能有一个值。</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_codec.cpp" line="99"/>
        <source>Write Single Register needs exactly one value.</source>
        <translation>写单个寄存器只能有一个值。</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_codec.cpp" line="135"/>
        <source>Unsupported function code 0x%1.</source>
        <translation>不支持的功能码 0x%1。</translation>
    </message>
</context>
<context>
    <name>ModbusDecoder</name>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="139"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="144"/>
        <source>Byte count</source>
        <translation>字节数</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="394"/>
        <source>Read Coils</source>
        <translation>读线圈</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="396"/>
        <source>Read Discrete Inputs</source>
        <translation>读离散输入</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="398"/>
        <source>Read Holding Registers</source>
        <translation>读保持寄存器</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="400"/>
        <source>Read Input Registers</source>
        <translation>读输入寄存器</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="402"/>
        <source>Write Single Coil</source>
        <translation>写单个线圈</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="404"/>
        <source>Write Single Register</source>
        <translation>写单个寄存器</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="406"/>
        <source>Read Exception Status</source>
        <translation>读异常状态</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="408"/>
        <source>Diagnostics</source>
        <translation>诊断</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="410"/>
        <source>Get Comm Event Counter</source>
        <translation>获取通信事件计数器</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="412"/>
        <source>Get Comm Event Log</source>
        <translation>获取通信事件记录</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="414"/>
        <source>Write Multiple Coils</source>
        <translation>写多个线圈</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="416"/>
        <source>Write Multiple Registers</source>
        <translation>写多个寄存器</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="418"/>
        <source>Report Server ID</source>
        <translation>报告从站 ID</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="420"/>
        <source>Mask Write Register</source>
        <translation>屏蔽写寄存器</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="422"/>
        <source>Read/Write Multiple Registers</source>
        <translation>读/写多个寄存器</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="424"/>
        <source>Encapsulated Interface Transport</source>
        <translation>封装接口传输</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="426"/>
        <source>Function 0x%1</source>
        <translation>功能码 0x%1</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="434"/>
        <source>Illegal Function</source>
        <translation>非法功能</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="436"/>
        <source>Illegal Data Address</source>
        <translation>非法数据地址</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="438"/>
        <source>Illegal Data Value</source>
        <translation>非法数据值</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="440"/>
        <source>Slave Device Failure</source>
        <translation>从站设备故障</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="442"/>
        <source>Acknowledge</source>
        <translation>确认</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="444"/>
        <source>Slave Device Busy</source>
        <translation>从站设备忙</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="446"/>
        <source>Memory Parity Error</source>
        <translation>存储奇偶校验错误</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="448"/>
        <source>Gateway Path Unavailable</source>
        <translation>网关路径不可用</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="450"/>
        <source>Gateway Target Device Failed to Respond</source>
        <translation>网关目标设备无响应</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="452"/>
        <source>Unknown Exception</source>
        <translation>未知异常</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="530"/>
        <source>Slave %1</source>
        <translation>从站 %1</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="532"/>
        <source>Empty PDU</source>
        <translation>空 PDU</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="538"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="627"/>
        <source>Exception (%1)</source>
        <translation>异常（%1）</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="539"/>
        <source>Exception %1 %2 (%3)</source>
        <translation>异常 %1 %2（%3）</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/decode/modbus_decoder.cpp" line="556"/>
        <source>%n coil(s)</source>
        <translation>
            <numerusform>%n 个线圈</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/decode/modbus_decoder.cpp" line="559"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="604"/>
        <source>%n byte(s)</source>
        <translation>
            <numerusform>%n 字节</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/decode/modbus_decoder.cpp" line="566"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="595"/>
        <source>%n register(s)</source>
        <translation>
            <numerusform>%n 个寄存器</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="596"/>
        <source>read %1, write %2</source>
        <translation>读 %1，写 %2</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="625"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="636"/>
        <source>Function</source>
        <translation>功能码</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="630"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="632"/>
        <source>Exception</source>
        <translation>异常</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="642"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="656"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="695"/>
        <source>Start</source>
        <translation>起始地址</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="643"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="657"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="696"/>
        <source>Quantity</source>
        <translation>数量</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="649"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="707"/>
        <source>Coils</source>
        <translation>线圈</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="649"/>
        <source>Inputs</source>
        <translation>输入</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="662"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="705"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="733"/>
        <source>Registers</source>
        <translation>寄存器</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="667"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="680"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="711"/>
        <source>Address</source>
        <translation>地址</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="668"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="672"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="675"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="681"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="682"/>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="675"/>
        <source>0x%1 (invalid)</source>
        <translation>0x%1（无效）</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="686"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="689"/>
        <source>Sub-function</source>
        <translation>子功能码</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="691"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="738"/>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="652"/>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="688"/>
        <source>Data</source>
        <translation>数据</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="712"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="713"/>
        <source>AND mask</source>
        <translation>AND 掩码</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="714"/>
        <location filename="../../src/decode/modbus_decoder.cpp" line="715"/>
        <source>OR mask</source>
        <translation>OR 掩码</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="719"/>
        <source>Read start</source>
        <translation>读起始地址</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="720"/>
        <source>Read quantity</source>
        <translation>读数量</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="721"/>
        <source>Write start</source>
        <translation>写起始地址</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="722"/>
        <source>Write quantity</source>
        <translation>写数量</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_decoder.cpp" line="728"/>
        <source>Write values</source>
        <translation>写入值</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="518"/>
        <source>1 unrecognized byte</source>
        <translation>1 个无法识别的字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="519"/>
        <source>%1 unrecognized bytes</source>
        <translation>%1 个无法识别的字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="544"/>
        <source>Incomplete frame</source>
        <translation>不完整的帧</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="545"/>
        <source>Malformed frame</source>
        <translation>格式错误的帧</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="660"/>
        <source>0x%1 OK</source>
        <translation>0x%1 正确</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="661"/>
        <source>0x%1 (expected 0x%2)</source>
        <translation>0x%1（应为 0x%2）</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="668"/>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="693"/>
        <source>Slave</source>
        <translation>从站</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="675"/>
        <source>CRC</source>
        <translation>CRC</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="682"/>
        <source>Note</source>
        <translation>备注</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="683"/>
        <source>ASCII frame; offsets count the decoded bytes</source>
        <translation>ASCII 帧；偏移量按解码后的字节计算</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="697"/>
        <source>LRC</source>
        <translation>LRC</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="706"/>
        <source>Transaction</source>
        <translation>事务</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="707"/>
        <source>Protocol</source>
        <translation>协议</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="708"/>
        <source>Length</source>
        <translation>长度</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="710"/>
        <source>Unit</source>
        <translation>单元</translation>
    </message>
</context>
<context>
    <name>MultiClientServer</name>
    <message>
        <location filename="../../src/port/multiclientserver.cpp" line="201"/>
        <source>not on the address allowlist</source>
        <translation>不在地址白名单中</translation>
    </message>
    <message>
        <location filename="../../src/port/multiclientserver.cpp" line="207"/>
        <source>the port already has a client (exclusive mode)</source>
        <translation>该端口已有一个客户端（独占模式）</translation>
    </message>
</context>
<context>
    <name>QuotaText</name>
    <message>
        <location filename="../../src/port/utility.cpp" line="319"/>
        <source>1 byte</source>
        <translation>1 字节</translation>
    </message>
    <message>
        <location filename="../../src/port/utility.cpp" line="320"/>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
    <message>
        <location filename="../../src/port/utility.cpp" line="323"/>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <location filename="../../src/port/utility.cpp" line="324"/>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
</context>
<context>
    <name>ReplaySearch</name>
    <message>
        <location filename="../../src/replay/replay_search.cpp" line="58"/>
        <source>Type what to find.</source>
        <translation>请输入要查找的内容。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_search.cpp" line="79"/>
        <source>&quot;%1&quot; is not hex: use byte pairs such as 48 65.</source>
        <translation>“%1”不是十六进制：请使用成对的数字表示字节，如 48 65。</translation>
    </message>
</context>
<context>
    <name>Rfc2217ClientSession</name>
    <message>
        <location filename="../../src/bridge/rfc2217_client_session.cpp" line="122"/>
        <source>The remote port accepted serial parameter control.</source>
        <translation>远程端口已接受串口参数控制。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_client_session.cpp" line="137"/>
        <source>The remote does not support serial parameter control; continuing as plain Telnet.</source>
        <translation>远端不支持串口参数控制；将按普通 Telnet 继续。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_client_session.cpp" line="140"/>
        <source>The remote is not an RFC 2217 server; continuing as transparent TCP. The handshake bytes may have reached the remote serial line.</source>
        <translation>远端不是 RFC 2217 服务器；将按透明 TCP 继续。握手字节可能已发送到远端串口线路上。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_client_session.cpp" line="364"/>
        <source>RTS/CTS</source>
        <translation>RTS/CTS</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_client_session.cpp" line="366"/>
        <source>XON/XOFF</source>
        <translation>XON/XOFF</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_client_session.cpp" line="377"/>
        <source>The remote port is now at %1 baud.</source>
        <translation>远程端口的波特率现为 %1。</translation>
    </message>
</context>
<context>
    <name>ScriptEngine</name>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="67"/>
        <source>timeout must be 0 (no limit) to 86400000 ms</source>
        <translation>超时必须为 0（不限）到 86400000 毫秒</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="90"/>
        <source>cannot send inside onStop: the run is over</source>
        <translation>不能在 onStop 中发送：运行已结束</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="99"/>
        <source>cannot send here: it was called from code that Lua runs for a C function</source>
        <translation>不能在此处发送：它是从 Lua 为 C 函数运行的代码中调用的</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="109"/>
        <source>onReceive queued more than %1 KB to send at once</source>
        <translation>onReceive 一次排队待发送的数据超过 %1 KB</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="150"/>
        <source>cannot wait inside %1</source>
        <translation>不能在 %1 中等待</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="152"/>
        <source>%1 cannot wait here: it was called from code that Lua runs for a C function, such as a table.sort comparator</source>
        <translation>%1 不能在此处等待：它是从 Lua 为 C 函数运行的代码（如 table.sort 的比较函数）中调用的</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="197"/>
        <source>the text to expect is empty</source>
        <translation>要等待的文本为空</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="257"/>
        <source>the list of texts is empty</source>
        <translation>文本列表为空</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="270"/>
        <source>%1: item %2 of the list is not a non-empty string</source>
        <translation>%1：列表第 %2 项不是非空字符串</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="292"/>
        <source>any of %1</source>
        <translation>%1 中任意一个</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="350"/>
        <source>line ending string or options table expected</source>
        <translation>应为行尾字符串或选项表</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="365"/>
        <source>there is no command library here</source>
        <translation>此处没有命令库</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="372"/>
        <source>command &quot;%1&quot;: %2</source>
        <translation>命令“%1”：%2</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="399"/>
        <source>fail() was called</source>
        <translation>调用了 fail()</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="554"/>
        <source>must be 1 to 65536 bytes</source>
        <translation>必须为 1 到 65536 字节</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="594"/>
        <source>must be 0 to 86400000 ms</source>
        <translation>必须为 0 到 86400000 毫秒</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="634"/>
        <source>This port also has Auto Reply rules switched on: the device may get two answers to one request.</source>
        <translation>此端口还开启了自动应答规则：设备的一个请求可能会收到两个应答。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="830"/>
        <source>unknown checksum &quot;%1&quot;; did you mean %2? (the full list of names is in the documentation)</source>
        <translation>未知的校验和“%1”；您是指 %2 吗？（完整的名称列表见文档）</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="833"/>
        <source>unknown checksum &quot;%1&quot; (the full list of names is in the documentation)</source>
        <translation>未知的校验和“%1”（完整的名称列表见文档）</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="849"/>
        <source>byte order must be &quot;le&quot; or &quot;be&quot;</source>
        <translation>字节序必须为 &quot;le&quot; 或 &quot;be&quot;</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="89"/>
        <source>port is read-only</source>
        <translation>port 是只读的</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="123"/>
        <source>__gc is not available in scripts</source>
        <translation>脚本中不能使用 __gc</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="261"/>
        <source>ran too long where it cannot pause (inside a function called by table.sort, string.gsub or a metamethod)</source>
        <translation>在无法暂停的位置运行时间过长（在 table.sort、string.gsub 或元方法调用的函数中）</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="359"/>
        <source>(error object is a %1 value)</source>
        <translation>（错误对象是 %1 值）</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="675"/>
        <location filename="../../src/scripting/script_engine.cpp" line="1489"/>
        <source>not enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="772"/>
        <source>onStop: %1</source>
        <translation>onStop：%1</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="812"/>
        <source>%1 ran for more than %L2 instructions without returning</source>
        <translation>%1 运行超过 %L2 条指令仍未返回</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1004"/>
        <source>called from line %1</source>
        <translation>调用自第 %1 行</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1034"/>
        <source>(no time limit)</source>
        <translation>（无时间限制）</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1035"/>
        <source>(%1 ms)</source>
        <translation>（%1 毫秒）</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1038"/>
        <source>sending</source>
        <translation>正在发送</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1040"/>
        <source>sleep %1 ms</source>
        <translation>休眠 %1 毫秒</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1048"/>
        <source>idle</source>
        <translation>空闲</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1049"/>
        <source>idle, answering with onReceive</source>
        <translation>空闲，由 onReceive 应答</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1081"/>
        <source>A script is already running.</source>
        <translation>已有脚本正在运行。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1156"/>
        <source>onReceive fell behind; bytes dropped: %1</source>
        <translation>onReceive 处理不及；丢弃字节数：%1</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1202"/>
        <source>timeout waiting for %1 (%2 ms)</source>
        <translation>等待 %1 超时（%2 毫秒）</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1275"/>
        <source>send failed: %1</source>
        <translation>发送失败：%1</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1275"/>
        <source>the port did not accept the data</source>
        <translation>端口未接受数据</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1298"/>
        <source>Too much output; lines left out: %1</source>
        <translation>输出过多；省略行数：%1</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1388"/>
        <source>Names are case-sensitive: did you mean %1?</source>
        <translation>名称区分大小写：您是指 %1 吗？</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1389"/>
        <source>Perhaps a typo: did you mean %1?</source>
        <translation>可能是拼写错误：您是指 %1 吗？</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1463"/>
        <source>This line has the full-width character &quot;%1&quot;, typed with a Chinese input method. Switch to the English input method and type it again.</source>
        <translation>此行含有用中文输入法输入的全角字符“%1”。请切换到英文输入法后重新输入。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1467"/>
        <source>This line has a full-width character (a Chinese comma, quote, bracket or space). Switch to the English input method and type it again.</source>
        <translation>此行含有全角字符（中文逗号、引号、括号或空格）。请切换到英文输入法后重新输入。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1661"/>
        <source>Lua writes elif as elseif.</source>
        <translation>Lua 中 elif 要写作 elseif。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1664"/>
        <source>Lua has no +=, -= or ++: write x = x + 1.</source>
        <translation>Lua 没有 +=、-= 或 ++：请写 x = x + 1。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1672"/>
        <source>Lua&apos;s booleans are lower case, true and false, and &apos;no value&apos; is nil.</source>
        <translation>Lua 的布尔值为小写的 true 和 false，“无值”为 nil。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1676"/>
        <source>It has no value yet. Check the spelling (names are case-sensitive), or declare it at the top of the script with %1 = nil, or use local.</source>
        <translation>它还没有值。请检查拼写（名称区分大小写），或在脚本开头用 %1 = nil 声明它，或使用 local。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1685"/>
        <source>A function is called that does not exist: check the spelling of its name, and that it is defined above this line.</source>
        <translation>调用了不存在的函数：请检查函数名的拼写，以及它是否在此行之前定义。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1689"/>
        <source>sleep() and timeouts take whole milliseconds: write 1500, not 1.5.</source>
        <translation>sleep() 和超时以整毫秒计：请写 1500，而不是 1.5。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1691"/>
        <source>Text is joined with .., not +: &quot;a&quot; .. &quot;b&quot;.</source>
        <translation>文本用 .. 连接，而不是 +：&quot;a&quot; .. &quot;b&quot;。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1694"/>
        <source>A value is nil. The usual causes are a tryExpect or read that timed out, or a misspelt variable name.</source>
        <translation>某个值为 nil。常见原因是 tryExpect 或 read 超时，或变量名拼写错误。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1697"/>
        <source>A backslash in a string must start an escape such as \r, \n or \x0D. Write regular expressions as long strings, [[like this]], so their backslashes are left alone.</source>
        <translation>字符串中的反斜杠必须开始一个转义序列，如 \r、\n 或 \x0D。正则表达式请写成长字符串，[[像这样]]，这样其中的反斜杠会保持原样。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1701"/>
        <source>Lua comments start with --, not #.</source>
        <translation>Lua 的注释以 -- 开头，而不是 #。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1703"/>
        <source>Lua writes &quot;not equal&quot; as ~=, not !=.</source>
        <translation>Lua 中“不等于”写作 ~=，而不是 !=。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1705"/>
        <source>The items of a table are separated by commas: {1, 2, 3}.</source>
        <translation>表的各项之间用英文逗号分隔：{1, 2, 3}。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1707"/>
        <source>An if, for, while or function is missing its end.</source>
        <translation>某个 if、for、while 或 function 缺少对应的 end。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1709"/>
        <source>Lua read a name where it expected a statement: check the spelling, and that a function call has its parentheses.</source>
        <translation>Lua 在应为语句的位置读到了一个名称：请检查拼写，以及函数调用是否带有括号。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_library_codec.cpp" line="112"/>
        <source>The script is larger than %1 KB.</source>
        <translation>脚本大于 %1 KB。</translation>
    </message>
</context>
<context>
    <name>ScriptLibraryCodec</name>
    <message>
        <location filename="../../src/scripting/script_library_codec.cpp" line="18"/>
        <source>%1 is larger than %2 KB, the most a script can be.</source>
        <translation>%1 大于脚本的上限 %2 KB。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_library_codec.cpp" line="68"/>
        <source>Script %1</source>
        <translation>脚本 %1</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_library_codec.cpp" line="124"/>
        <source>Cannot open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_library_codec.cpp" line="146"/>
        <source>Imported</source>
        <translation>已导入</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_library_codec.cpp" line="160"/>
        <location filename="../../src/scripting/script_library_codec.cpp" line="167"/>
        <source>Cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
</context>
<context>
    <name>ScriptRunner</name>
    <message>
        <location filename="../../src/scripting/script_runner.cpp" line="35"/>
        <source>A script is already running on this port.</source>
        <translation>此端口上已有脚本正在运行。</translation>
    </message>
</context>
<context>
    <name>SequenceEngine</name>
    <message>
        <location filename="../../src/automation/sequence_engine.cpp" line="17"/>
        <source>The sequence has no steps.</source>
        <translation>序列中没有步骤。</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_engine.cpp" line="64"/>
        <source>there is no label &quot;%1&quot; above this step.</source>
        <translation>此步骤之前没有标签“%1”。</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_engine.cpp" line="76"/>
        <source>the steps it repeats neither send, wait nor expect anything.</source>
        <translation>它重复的步骤既不发送、不等待，也不期待任何内容。</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_engine.cpp" line="86"/>
        <source>Step %1 (%2): %3</source>
        <translation>第 %1 步（%2）：%3</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_engine.cpp" line="160"/>
        <source>no match within %1 ms</source>
        <translation>%1 毫秒内未匹配</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/sequence_engine.cpp" line="201"/>
        <source>%n byte(s) sent</source>
        <translation>
            <numerusform>已发送 %n 字节</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_engine.cpp" line="205"/>
        <source>the port did not accept the data</source>
        <translation>端口未接受数据</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_engine.cpp" line="293"/>
        <source>matched after %1 ms</source>
        <translation>%1 毫秒后匹配</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/sequence_engine.cpp" line="312"/>
        <source>%n expectation(s) not met</source>
        <translation>
            <numerusform>%n 项期待未满足</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SequenceReportText</name>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="35"/>
        <source>RUNNING</source>
        <translation>运行中</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="37"/>
        <source>PASSED</source>
        <translation>通过</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="40"/>
        <source>FAILED at step %1</source>
        <translation>在第 %1 步失败</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="42"/>
        <source>FAILED</source>
        <translation>失败</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="47"/>
        <source>STOPPED at step %1</source>
        <translation>在第 %1 步停止</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="49"/>
        <source>STOPPED</source>
        <translation>已停止</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="60"/>
        <source>Sequence report: &quot;%1&quot;</source>
        <translation>序列报告：“%1”</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="63"/>
        <source>Port:</source>
        <translation>端口：</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="64"/>
        <source>Started:</source>
        <translation>开始时间：</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="65"/>
        <source>Duration:</source>
        <translation>持续时间：</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="66"/>
        <source>Result:</source>
        <translation>结果：</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="67"/>
        <source>Checks:</source>
        <translation>检查：</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/sequence_report.cpp" line="85"/>
        <source>%n failed</source>
        <translation>
            <numerusform>%n 项失败</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="92"/>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="93"/>
        <source>Took</source>
        <translation>耗时</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="94"/>
        <source>Step</source>
        <translation>步骤</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="95"/>
        <source>Result</source>
        <translation>结果</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="96"/>
        <source>Detail</source>
        <translation>详情</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="102"/>
        <source>pass</source>
        <translation>通过</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="103"/>
        <source>FAIL</source>
        <translation>失败</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="105"/>
        <source>ok</source>
        <translation>成功</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_report.cpp" line="106"/>
        <source>failed</source>
        <translation>失败</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/sequence_report.cpp" line="128"/>
        <source>(%n more step execution(s) not listed)</source>
        <translation>
            <numerusform>（另有 %n 次步骤执行未列出）</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SequenceRunner</name>
    <message>
        <location filename="../../src/automation/sequence_runner.cpp" line="29"/>
        <source>A sequence is already running on this port.</source>
        <translation>此端口上已有序列正在运行。</translation>
    </message>
</context>
<context>
    <name>SessionRecording</name>
    <message>
        <location filename="../../src/replay/session_recording.cpp" line="275"/>
        <source>A recording is already running.</source>
        <translation>已有录制正在进行。</translation>
    </message>
    <message>
        <location filename="../../src/replay/session_recording.cpp" line="330"/>
        <source>Could not create the folder %1.</source>
        <translation>无法创建文件夹 %1。</translation>
    </message>
    <message>
        <location filename="../../src/replay/session_recording.cpp" line="340"/>
        <source>Could not start the next part: %1 already exists.</source>
        <translation>无法开始下一段：%1 已存在。</translation>
    </message>
    <message>
        <location filename="../../src/replay/session_recording.cpp" line="343"/>
        <location filename="../../src/replay/session_recording.cpp" line="393"/>
        <source>Could not write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/replay/session_recording.cpp" line="419"/>
        <source>%1 is gone: it was deleted or moved while it was being recorded.</source>
        <translation>%1 不见了：它在录制过程中被删除或移动了。</translation>
    </message>
</context>
<context>
    <name>TemplateStreamDecoder</name>
    <message>
        <location filename="../../src/decode/frame_splitter.cpp" line="441"/>
        <source>Data</source>
        <translation>数据</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_splitter.cpp" line="459"/>
        <source>1 unrecognized byte</source>
        <translation>1 个无法识别的字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_splitter.cpp" line="459"/>
        <source>%1 unrecognized bytes</source>
        <translation>%1 个无法识别的字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_splitter.cpp" line="463"/>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
</context>
<context>
    <name>WireTextCodecRegistry</name>
    <message>
        <location filename="../../src/port/wire_text_codec.cpp" line="468"/>
        <source>The character &apos;%1&apos; cannot be encoded as %2. Change the encoding or edit the message.</source>
        <translation>字符“%1”无法按 %2 编码。请更改编码或修改消息。</translation>
    </message>
    <message>
        <location filename="../../src/port/wire_text_codec.cpp" line="478"/>
        <source>This message cannot be encoded as %1. Change the encoding or edit the message.</source>
        <translation>此消息无法按 %1 编码。请更改编码或修改消息。</translation>
    </message>
</context>
<context>
    <name>XferFileSink</name>
    <message>
        <location filename="../../src/transfer/xfer_file_io.cpp" line="116"/>
        <source>%1 has %2 MB free but the file needs %3 MB. Choose another location.</source>
        <translation>%1 的可用空间为 %2 MB，但文件需要 %3 MB。请选择其他位置。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_file_io.cpp" line="132"/>
        <source>The folder %1 does not exist.</source>
        <translation>文件夹 %1 不存在。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_file_io.cpp" line="169"/>
        <location filename="../../src/transfer/xfer_file_io.cpp" line="173"/>
        <source>Could not create %1: %2</source>
        <translation>无法创建 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_file_io.cpp" line="226"/>
        <source>The file was received but could not be renamed to %1.</source>
        <translation>文件已接收，但无法重命名为 %1。</translation>
    </message>
</context>
<context>
    <name>XferFileSource</name>
    <message>
        <location filename="../../src/transfer/xfer_file_io.cpp" line="40"/>
        <source>Could not open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
</context>
<context>
    <name>XmodemCodec</name>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="319"/>
        <source>Cancelled.</source>
        <translation>已取消。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="349"/>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="516"/>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="583"/>
        <source>Gave up after %1 retries.</source>
        <translation>重试 %1 次后放弃。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="369"/>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="605"/>
        <source>The device cancelled the transfer.</source>
        <translation>设备取消了传输。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="410"/>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="433"/>
        <source>The device reported an error. YMODEM-G cannot resend a block, so the transfer has been abandoned.</source>
        <translation>设备报告了错误。YMODEM-G 无法重发数据块，因此已放弃传输。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="470"/>
        <source>The file changed while it was being sent.</source>
        <translation>文件在发送过程中发生了变化。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="484"/>
        <source>Could not read the file being sent.</source>
        <translation>无法读取正在发送的文件。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="502"/>
        <source>The device did not request the transfer. Check that it is waiting to receive and that the baud rate matches.</source>
        <translation>设备未请求传输。请检查设备是否在等待接收，以及波特率是否一致。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="508"/>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="526"/>
        <source>The device stopped responding. YMODEM-G has no retransmission, so the transfer has failed.</source>
        <translation>设备停止了响应。YMODEM-G 没有重传机制，因此传输失败。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="542"/>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="686"/>
        <source>Could not create the destination file.</source>
        <translation>无法创建目标文件。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="561"/>
        <source>The device did not start sending. Check that it is ready to send and that the baud rate matches.</source>
        <translation>设备未开始发送。请检查设备是否已准备好发送，以及波特率是否一致。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="579"/>
        <source>The device stopped sending. YMODEM-G cannot recover, so the transfer has failed.</source>
        <translation>设备停止了发送。YMODEM-G 无法恢复，因此传输失败。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="630"/>
        <source>A block failed its checksum. YMODEM-G cannot ask for it again, so the transfer has failed.</source>
        <translation>一个数据块校验失败。YMODEM-G 无法要求重发，因此传输失败。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="635"/>
        <source>Data kept failing its checksum. This is usually a baud rate mismatch or line noise.</source>
        <translation>数据反复校验失败。通常是波特率不一致或线路噪声所致。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="673"/>
        <source>The device sent a malformed file header.</source>
        <translation>设备发送的文件头格式错误。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="680"/>
        <source>The device offered a %1 byte file, which is over the receive limit.</source>
        <translation>设备要发送 %1 字节的文件，超过了接收上限。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="709"/>
        <source>Writing to disk failed.</source>
        <translation>写入磁盘失败。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="714"/>
        <source>Received %1 bytes without an end of transfer. XMODEM has no length field, so there is no way to tell when it should stop.</source>
        <translation>已接收 %1 字节，仍未收到传输结束。XMODEM 没有长度字段，无法判断何时应当停止。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="724"/>
        <source>Block %1 arrived when block %2 was expected; the transfer is out of step.</source>
        <translation>应收到第 %2 块，却收到了第 %1 块；传输已失步。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="747"/>
        <source>The device ended the file after %1 of %2 bytes.</source>
        <translation>设备在 %2 字节中只发送了 %1 字节后就结束了文件。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="758"/>
        <source>The data was received but could not be saved.</source>
        <translation>数据已接收，但无法保存。</translation>
    </message>
</context>
<context>
    <name>ZipWriter</name>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="63"/>
        <source>The output is not open for writing.</source>
        <translation>输出未以写入方式打开。</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="65"/>
        <source>Could not write the archive: %1</source>
        <translation>无法写入压缩包：%1</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="146"/>
        <location filename="../../src/export/zip_writer.cpp" line="219"/>
        <source>The archive is already finished.</source>
        <translation>压缩包已完成。</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="153"/>
        <source>Invalid entry name: %1</source>
        <translation>无效的条目名：%1</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="155"/>
        <source>Duplicate entry name: %1</source>
        <translation>重复的条目名：%1</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="157"/>
        <source>The entry %1 is too large.</source>
        <translation>条目 %1 过大。</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="159"/>
        <source>The archive has too many entries.</source>
        <translation>压缩包中的条目过多。</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="190"/>
        <source>The archive would be too large.</source>
        <translation>压缩包将会过大。</translation>
    </message>
</context>
</TS>
