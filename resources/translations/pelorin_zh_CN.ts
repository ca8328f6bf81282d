<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AccountDialog</name>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="30"/>
        <location filename="../../src/cloud/account_dialog.cpp" line="191"/>
        <location filename="../../src/cloud/account_dialog.cpp" line="219"/>
        <location filename="../../src/cloud/account_dialog.cpp" line="235"/>
        <location filename="../../src/cloud/account_dialog.cpp" line="250"/>
        <source>Account</source>
        <translation>账户</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="43"/>
        <source>Keep me signed in</source>
        <translation>保持登录</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="45"/>
        <location filename="../../src/cloud/account_dialog.cpp" line="56"/>
        <source>Sign In</source>
        <translation>登录</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="51"/>
        <location filename="../../src/cloud/account_dialog.cpp" line="95"/>
        <source>Email</source>
        <translation>电子邮件</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="52"/>
        <location filename="../../src/cloud/account_dialog.cpp" line="97"/>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="67"/>
        <source>Send Code</source>
        <translation>发送验证码</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="76"/>
        <source>I agree to the &lt;a href=&quot;%1&quot;&gt;Terms of Service&lt;/a&gt; and have read the &lt;a href=&quot;%2&quot;&gt;Privacy Policy&lt;/a&gt;.</source>
        <translation>我同意&lt;a href=&quot;%1&quot;&gt;服务条款&lt;/a&gt;，并已阅读&lt;a href=&quot;%2&quot;&gt;隐私政策&lt;/a&gt;。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="89"/>
        <location filename="../../src/cloud/account_dialog.cpp" line="103"/>
        <source>Register</source>
        <translation>注册</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="96"/>
        <source>Username</source>
        <translation>用户名</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="98"/>
        <source>Confirm</source>
        <translation>确认密码</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="99"/>
        <source>Code</source>
        <translation>验证码</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="220"/>
        <source>Please enter your email and password.</source>
        <translation>请输入电子邮件和密码。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="226"/>
        <source>Signing in…</source>
        <translation>正在登录…</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="235"/>
        <source>Please enter an email address.</source>
        <translation>请输入电子邮件地址。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="238"/>
        <source>Sending the code…</source>
        <translation>正在发送验证码…</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="245"/>
        <source>Please accept the Terms of Service and the Privacy Policy to create an account.</source>
        <translation>要创建账户，请接受服务条款和隐私政策。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="250"/>
        <source>Passwords do not match.</source>
        <translation>两次输入的密码不一致。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="253"/>
        <source>Creating the account…</source>
        <translation>正在创建账户…</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="272"/>
        <source>Request completed.</source>
        <translation>请求已完成。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="272"/>
        <source>Request failed.</source>
        <translation>请求失败。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/account_dialog.cpp" line="296"/>
        <source>No reply from the server. Please try again.</source>
        <translation>服务器没有应答。请重试。</translation>
    </message>
</context>
<context>
    <name>AsciiCode</name>
    <message>
        <location filename="../../src/app/asciicode.cpp" line="91"/>
        <source>ASCII Code Chart</source>
        <translation>ASCII 码表</translation>
    </message>
    <message>
        <location filename="../../src/app/asciicode.cpp" line="93"/>
        <source>Binary</source>
        <translation>二进制</translation>
    </message>
    <message>
        <location filename="../../src/app/asciicode.cpp" line="95"/>
        <source>Decimal</source>
        <translation>十进制</translation>
    </message>
    <message>
        <location filename="../../src/app/asciicode.cpp" line="96"/>
        <source>Hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <location filename="../../src/app/asciicode.cpp" line="98"/>
        <source>Abbr/Glyph</source>
        <translation>缩写/字符</translation>
    </message>
    <message>
        <location filename="../../src/app/asciicode.cpp" line="100"/>
        <source>Description</source>
        <translation>说明</translation>
    </message>
</context>
<context>
    <name>AutoReplyDialog</name>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="353"/>
        <source>Auto Reply</source>
        <translation>自动应答</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="353"/>
        <source>Auto Reply — %1</source>
        <translation>自动应答 — %1</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="357"/>
        <source>Let this port play the device: when received data matches a rule, VYN sends the rule&apos;s reply. The first rule whose match ends earliest wins.</source>
        <translation>让此端口扮演设备：收到的数据与某条规则匹配时，VYN 发送该规则的应答。匹配最早结束的第一条规则优先。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="361"/>
        <source>Play dead: keep matching and counting, but send nothing</source>
        <translation>装死：继续匹配和计数，但不发送任何内容</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="364"/>
        <source>Note each match in the receive view</source>
        <translation>在接收视图中记录每次匹配</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="371"/>
        <source>On</source>
        <translation>启用</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="371"/>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="371"/>
        <source>Match</source>
        <translation>匹配方式</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="371"/>
        <source>Pattern</source>
        <translation>匹配模式</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="371"/>
        <source>Reply</source>
        <translation>应答</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="371"/>
        <source>Delay</source>
        <translation>延时</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="371"/>
        <source>Hits</source>
        <translation>命中次数</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="383"/>
        <source>Add...</source>
        <translation>添加...</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="384"/>
        <source>Edit...</source>
        <translation>编辑...</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="385"/>
        <source>Duplicate</source>
        <translation>复制</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="386"/>
        <source>Remove</source>
        <translation>删除</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="387"/>
        <source>Move Up</source>
        <translation>上移</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="388"/>
        <source>Move Down</source>
        <translation>下移</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="399"/>
        <source>Try it</source>
        <translation>试一试</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="402"/>
        <source>Paste what the host would send, e.g. AT+VER?\r\n</source>
        <translation>粘贴主机会发送的内容，例如 AT+VER?\r\n</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="403"/>
        <source>Hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="405"/>
        <source>Test</source>
        <translation>测试</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="490"/>
        <source>(silent)</source>
        <translation>（静默）</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="492"/>
        <source>Hex: %1</source>
        <translation>十六进制：%1</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="502"/>
        <source>%1 ms</source>
        <translation>%1 毫秒</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="562"/>
        <source>Add Auto Reply Rule</source>
        <translation>添加自动应答规则</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="679"/>
        <source>Rule %1</source>
        <translation>规则 %1</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="684"/>
        <source>%1 replies after %2 ms: %3</source>
        <translation>%1 在 %2 毫秒后应答：%3</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="687"/>
        <source>%1 replies: %2</source>
        <translation>%1 应答：%2</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="690"/>
        <source>%1 matches and stays silent.</source>
        <translation>%1 匹配，保持静默。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="693"/>
        <source>%1 matches; playing dead, nothing is sent.</source>
        <translation>%1 匹配；正在装死，不发送任何内容。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="696"/>
        <source>%1 matches; it answers one match in %2, not this one.</source>
        <translation>%1 匹配；它每 %2 次匹配应答一次，这次不应答。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="704"/>
        <source>No rule matches.</source>
        <translation>没有匹配的规则。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="705"/>
        <source>No enabled rule is valid.</source>
        <translation>没有有效的已启用规则。</translation>
    </message>
</context>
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
    <name>AutoReplyRuleDialog</name>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="90"/>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="147"/>
        <source>Text</source>
        <translation>文本</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="92"/>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="148"/>
        <source>Hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="94"/>
        <source>Wildcard</source>
        <translation>通配符</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="96"/>
        <source>Regular expression</source>
        <translation>正则表达式</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="110"/>
        <source>Auto Reply Rule</source>
        <translation>自动应答规则</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="113"/>
        <source>When this port receives</source>
        <translation>当此端口收到</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="117"/>
        <source>Optional, e.g. Version query</source>
        <translation>可选，例如 版本查询</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="118"/>
        <source>Name:</source>
        <translation>名称：</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="126"/>
        <source>Match:</source>
        <translation>匹配方式：</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="130"/>
        <source>Pattern:</source>
        <translation>匹配模式：</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="143"/>
        <source>Reply with</source>
        <translation>应答内容</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="150"/>
        <source>Format:</source>
        <translation>格式：</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="154"/>
        <source>Leave empty to stay silent on a match</source>
        <translation>留空则匹配时保持静默</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="155"/>
        <source>Reply:</source>
        <translation>应答：</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="159"/>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="160"/>
        <source>Checksum-8 (SUM)</source>
        <translation>Checksum-8 (SUM)</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="161"/>
        <source>XOR (BCC)</source>
        <translation>XOR (BCC)</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="162"/>
        <source>CRC-8</source>
        <translation>CRC-8</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="163"/>
        <source>CRC-16/MODBUS</source>
        <translation>CRC-16/MODBUS</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="164"/>
        <source>CRC-32</source>
        <translation>CRC-32</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="166"/>
        <source>Append checksum:</source>
        <translation>追加校验和：</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="173"/>
        <source> ms</source>
        <translation> 毫秒</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="175"/>
        <source>Delay:</source>
        <translation>延时：</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="181"/>
        <source>Simulate an unreliable device</source>
        <translation>模拟不可靠的设备</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="186"/>
        <source>1 in </source>
        <translation>每 </translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="187"/>
        <source> matches</source>
        <translation> 次匹配应答一次</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="188"/>
        <source>Every match</source>
        <translation>每次匹配</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="190"/>
        <source>3 = stay silent twice, answer the third time; tests a host&apos;s retries.</source>
        <translation>3 = 静默两次，第三次应答；用于测试主机的重试。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="192"/>
        <source>Reply to:</source>
        <translation>应答频率：</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="197"/>
        <source> %</source>
        <translation> %</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="199"/>
        <source>Drop replies at random:</source>
        <translation>随机丢弃应答：</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="204"/>
        <source> match(es)</source>
        <translation> 次匹配</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="205"/>
        <source>No limit</source>
        <translation>不限</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="206"/>
        <source>After this many matches the rule stops matching, and the rules below it take over.</source>
        <translation>匹配达到此次数后，该规则停止匹配，由其下方的规则接管。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="209"/>
        <source>Stop after:</source>
        <translation>停止于：</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="258"/>
        <source>Exact text. \r \n \t and \xHH stand for the bytes they name.</source>
        <translation>精确文本。\r \n \t 和 \xHH 表示它们所代表的字节。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="261"/>
        <source>Bytes in hex, e.g. 01 03 ?? ?? 00 02. ?? matches any byte.</source>
        <translation>十六进制字节，例如 01 03 ?? ?? 00 02。?? 匹配任意字节。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="264"/>
        <source>Text where * matches any run of bytes and ? exactly one. Use \x2A for a literal *.</source>
        <translation>文本，其中 * 匹配任意长度的字节串，? 恰好匹配一个字节。字面的 * 请用 \x2A。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="269"/>
        <source>A Perl-compatible regular expression, run over the received bytes.</source>
        <translation>Perl 兼容的正则表达式，作用于收到的字节。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="284"/>
        <source>Valid.</source>
        <translation>有效。</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="290"/>
        <source>Matches the bytes %1</source>
        <translation>匹配字节 %1</translation>
    </message>
    <message>
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="304"/>
        <source>Nothing is sent: a match is swallowed, and the rules below it do not see those bytes.</source>
        <translation>不发送任何内容：匹配的字节被吞掉，下方的规则看不到这些字节。</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/auto_reply_dialog.cpp" line="307"/>
        <source>Sends %n byte(s): %1</source>
        <translation>
            <numerusform>发送 %n 个字节：%1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>BridgeDialog</name>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="53"/>
        <source>No traffic yet</source>
        <translation>尚无数据</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="84"/>
        <location filename="../../src/bridge/bridgedialog.cpp" line="282"/>
        <location filename="../../src/bridge/bridgedialog.cpp" line="295"/>
        <location filename="../../src/bridge/bridgedialog.cpp" line="298"/>
        <location filename="../../src/bridge/bridgedialog.cpp" line="318"/>
        <source>Bridges</source>
        <translation>桥接</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="92"/>
        <source>On</source>
        <translation>启用</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="92"/>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="92"/>
        <source>End A</source>
        <translation>端 A</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="92"/>
        <source>End B</source>
        <translation>端 B</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="92"/>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="102"/>
        <source>Last two minutes. Above the line: A to B. Below: B to A. Red bands mark seconds where data was dropped.</source>
        <translation>最近两分钟。线上方：A 到 B。线下方：B 到 A。红色条带标出丢弃了数据的秒。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="114"/>
        <source>New...</source>
        <translation>新建...</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="115"/>
        <source>Edit...</source>
        <translation>编辑...</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="116"/>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="117"/>
        <source>Resume</source>
        <translation>恢复</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="166"/>
        <source>Bridge %1</source>
        <translation>桥接 %1</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="188"/>
        <source>(unnamed)</source>
        <translation>（未命名）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="203"/>
        <source>TCP :%1 (built-in)</source>
        <translation>TCP :%1（内置）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="236"/>
        <source>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;A→B&amp;nbsp; %2 &amp;nbsp; %3/s &amp;nbsp; queue %4 &amp;nbsp; &lt;span style=&apos;color:%9&apos;&gt;dropped %5&lt;/span&gt;&lt;br/&gt;B→A&amp;nbsp; %6 &amp;nbsp; %7/s &amp;nbsp; queue %8 &amp;nbsp; &lt;span style=&apos;color:%9&apos;&gt;dropped %10&lt;/span&gt;</source>
        <translation>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;A→B&amp;nbsp; %2 &amp;nbsp; %3/s &amp;nbsp; 队列 %4 &amp;nbsp; &lt;span style=&apos;color:%9&apos;&gt;丢弃 %5&lt;/span&gt;&lt;br/&gt;B→A&amp;nbsp; %6 &amp;nbsp; %7/s &amp;nbsp; 队列 %8 &amp;nbsp; &lt;span style=&apos;color:%9&apos;&gt;丢弃 %10&lt;/span&gt;</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="250"/>
        <source>ⓘ Taking turns is configured, but neither end accepts several clients, so there is nothing to arbitrate.</source>
        <translation>ⓘ 已配置轮流访问，但两端都不接受多个客户端，因此没有需要仲裁的。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="253"/>
        <source>Taking turns: %1 waiting, %2 unanswered, %3 dropped</source>
        <translation>轮流访问：%1 个等待，%2 个未应答，%3 个丢弃</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="263"/>
        <source>&lt;br/&gt;&lt;span style=&apos;color:#c0392b&apos;&gt;Capture stopped: %1&lt;/span&gt;</source>
        <translation>&lt;br/&gt;&lt;span style=&apos;color:#c0392b&apos;&gt;抓包已停止：%1&lt;/span&gt;</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="268"/>
        <source>ⓘ One end cannot be slowed down (a serial port without flow control, or UDP). If the buffer fills, the newest data is dropped and counted above.</source>
        <translation>ⓘ 有一端无法减速（没有流控的串口，或 UDP）。缓冲区满时会丢弃最新的数据，并计入上方的统计。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog.cpp" line="283"/>
        <source>A bridge joins two ports; add a second port first (Edit &gt; Add Port).</source>
        <translation>桥接连接两个端口；请先添加第二个端口（编辑 &gt; 添加端口）。</translation>
    </message>
</context>
<context>
    <name>BridgeEditDialog</name>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="103"/>
        <source>Bridge</source>
        <translation>桥接</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="115"/>
        <source>Connection</source>
        <translation>连接</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="116"/>
        <source>Endpoints</source>
        <translation>端点</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="120"/>
        <source>e.g. Meter gateway</source>
        <translation>例如 电表网关</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="128"/>
        <source>A → B</source>
        <translation>A → B</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="129"/>
        <source>B → A</source>
        <translation>B → A</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="130"/>
        <source>A ⇄ B (both ways)</source>
        <translation>A ⇄ B（双向）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="132"/>
        <source>Enabled</source>
        <translation>启用</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="134"/>
        <source>Open both ends automatically</source>
        <translation>自动打开两端</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="136"/>
        <source>Show forwarded data in the views</source>
        <translation>在视图中显示转发的数据</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="138"/>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="139"/>
        <source>End A</source>
        <translation>端 A</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="140"/>
        <source>Direction</source>
        <translation>方向</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="141"/>
        <source>End B</source>
        <translation>端 B</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="142"/>
        <source>Listen on TCP port</source>
        <translation>监听 TCP 端口</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="148"/>
        <source>Access</source>
        <translation>访问</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="153"/>
        <source>One address or subnet per line, e.g.
192.168.1.10
192.168.1.0/24

Leave empty to allow any address.</source>
        <translation>每行一个地址或子网，例如
192.168.1.10
192.168.1.0/24

留空表示允许任何地址。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="156"/>
        <source>Accept clients from other computers</source>
        <translation>接受来自其他计算机的客户端</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="159"/>
        <source>Any computer that can reach this one can use this port.</source>
        <translation>任何能访问本机的计算机都可以使用此端口。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="162"/>
        <source>Allowed clients</source>
        <translation>允许的客户端</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="166"/>
        <source>A TCP server endpoint puts read and write access to a physical device on the network. Bind it to 127.0.0.1 unless remote machines really need it.</source>
        <translation>TCP 服务器端点会把对物理设备的读写权限开放到网络上。除非确实需要远程计算机访问，否则请绑定到 127.0.0.1。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="174"/>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="175"/>
        <source>Protocol</source>
        <translation>协议</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="178"/>
        <source>Transparent (pass bytes through)</source>
        <translation>透明（直接传递字节）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="179"/>
        <source>RFC 2217 server (remote client sets the serial parameters)</source>
        <translation>RFC 2217 服务器（由远程客户端设置串口参数）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="180"/>
        <source>RFC 2217 client (set a remote device server&apos;s serial parameters)</source>
        <translation>RFC 2217 客户端（设置远程设备服务器的串口参数）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="181"/>
        <source>Modbus TCP to Modbus RTU gateway</source>
        <translation>Modbus TCP 转 Modbus RTU 网关</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="182"/>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="201"/>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="207"/>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="233"/>
        <source> ms</source>
        <translation> 毫秒</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="184"/>
        <source>How long a transaction id is held for its answer. Set it below the master&apos;s own timeout, or the gateway keeps state for requests the master has already given up on.</source>
        <translation>事务 ID 等待应答的保留时长。请设为低于主站自身的超时，否则网关会为主站已放弃的请求保留状态。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="189"/>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="209"/>
        <source>Mode</source>
        <translation>模式</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="190"/>
        <source>Transaction timeout</source>
        <translation>事务超时</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="194"/>
        <source>Framing</source>
        <translation>分帧方式</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="197"/>
        <source>Forward immediately (lowest latency)</source>
        <translation>立即转发（延迟最低）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="198"/>
        <source>Cut on idle gap (Modbus RTU)</source>
        <translation>按空闲间隔分帧 (Modbus RTU)</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="199"/>
        <source>Cut on delimiter</source>
        <translation>按分隔符分帧</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="200"/>
        <source>Fixed length</source>
        <translation>固定长度</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="204"/>
        <source>Hex, e.g. 0D0A</source>
        <translation>十六进制，例如 0D0A</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="206"/>
        <source> bytes</source>
        <translation> 字节</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="208"/>
        <source>Data that never completes a frame is released after this long.</source>
        <translation>始终凑不成完整帧的数据在这么久之后放行。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="210"/>
        <source>Idle gap</source>
        <translation>空闲间隔</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="211"/>
        <source>Delimiter</source>
        <translation>分隔符</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="212"/>
        <source>Frame length</source>
        <translation>帧长度</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="213"/>
        <source>Max frame size</source>
        <translation>最大帧长</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="214"/>
        <source>Max hold time</source>
        <translation>最长保留时间</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="217"/>
        <source>Flow control</source>
        <translation>流控</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="219"/>
        <source> KB</source>
        <translation> KB</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="221"/>
        <source>Slow the sender down (recommended)</source>
        <translation>让发送方减速（推荐）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="222"/>
        <source>Drop the oldest data</source>
        <translation>丢弃最旧的数据</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="223"/>
        <source>Drop the newest data</source>
        <translation>丢弃最新的数据</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="224"/>
        <source>Stop the bridge and tell me</source>
        <translation>停止桥接并通知我</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="227"/>
        <source>With several clients sharing one serial port their frames interleave on the wire and the device receives garbage. &quot;Take turns&quot; avoids that: each request goes out on its own and the answer comes back only to the client that asked.</source>
        <translation>多个客户端共用一个串口时，它们的帧会在线路上交错，设备收到的是乱码。“轮流访问”可以避免这种情况：每个请求单独发出，应答只返回给发出请求的客户端。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="230"/>
        <source>One client at a time (recommended)</source>
        <translation>一次一个客户端（推荐）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="231"/>
        <source>Take turns, one request at a time</source>
        <translation>轮流访问，一次一个请求</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="232"/>
        <source>All clients share the port</source>
        <translation>所有客户端共用端口</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="235"/>
        <source>How long a client owns the device after its request goes out. Too short hands the bus away mid-answer; too long lets one silent device stall every other client.</source>
        <translation>客户端的请求发出后占用设备的时长。太短会在应答中途交出总线；太长会让一个不应答的设备拖住其他所有客户端。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="237"/>
        <source>Taking turns needs a framing mode that marks where a request ends; with &quot;Forward immediately&quot; there is nothing to take turns with.</source>
        <translation>轮流访问需要能标出请求结束位置的分帧方式；选择“立即转发”时无法轮流访问。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="243"/>
        <source>Reply to the last sender</source>
        <translation>应答最后一个发送方</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="244"/>
        <source>Fixed destination</source>
        <translation>固定目标</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="245"/>
        <source>All known peers</source>
        <translation>所有已知对端</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="246"/>
        <source>Stop automatically if a cable loop is detected</source>
        <translation>检测到线缆环路时自动停止</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="248"/>
        <source>Buffer limit</source>
        <translation>缓冲区上限</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="249"/>
        <source>When the buffer fills</source>
        <translation>缓冲区满时</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="250"/>
        <source>TCP server clients</source>
        <translation>TCP 服务器客户端</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="251"/>
        <source>Answer timeout</source>
        <translation>应答超时</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="253"/>
        <source>UDP target</source>
        <translation>UDP 目标</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="259"/>
        <source>Capture</source>
        <translation>抓包</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="261"/>
        <source>Record both directions to one file</source>
        <translation>将两个方向记录到一个文件</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="264"/>
        <source>One time-ordered file with each frame marked A-&gt;B or B-&gt;A, so a capture reads as a protocol trace instead of two logs someone has to interleave by hand.</source>
        <translation>一个按时间排序的文件，每帧标注 A-&gt;B 或 B-&gt;A，这样抓包读起来就是一份协议跟踪，而不是需要手工交错对照的两份日志。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="268"/>
        <source>Browse...</source>
        <translation>浏览...</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="274"/>
        <source>Hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="275"/>
        <source>Text (control bytes escaped)</source>
        <translation>文本（控制字节转义）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="276"/>
        <source> MB</source>
        <translation> MB</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="277"/>
        <source>The previous capture is kept as .1 and older ones are discarded, so an unattended gateway cannot fill its disk.</source>
        <translation>上一个抓包文件保留为 .1，更早的会被丢弃，这样无人值守的网关不会占满磁盘。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="280"/>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="281"/>
        <source>Format</source>
        <translation>格式</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="282"/>
        <source>Start a new file at</source>
        <translation>达到此大小时新建文件</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="410"/>
        <source>Modbus RTU has no length field, so the serial side needs &quot;Cut on idle gap&quot; framing for a reply to be recognised as one frame.</source>
        <translation>Modbus RTU 没有长度字段，因此串口一侧需要“按空闲间隔分帧”，应答才能被识别为一帧。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="413"/>
        <source>The network end speaks Telnet. Point a client at it with rfc2217://host:port, or a virtual COM driver that supports RFC 2217.</source>
        <translation>网络端使用 Telnet。请将客户端指向 rfc2217://host:port，或使用支持 RFC 2217 的虚拟 COM 驱动。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="416"/>
        <source>The network end must be a TCP client pointed at a device server that speaks RFC 2217 (Moxa NPort, ser2net, another Pelorin). The other end&apos;s serial parameters are sent to the remote port when the link connects and whenever they change.</source>
        <translation>网络端必须是指向支持 RFC 2217 的设备服务器（Moxa NPort、ser2net、另一个 Pelorin）的 TCP 客户端。连接建立时以及参数变化时，另一端的串口参数会发送到远程端口。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="443"/>
        <source>Capture file</source>
        <translation>抓包文件</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridgedialog_edit.cpp" line="443"/>
        <source>Log files (*.log *.txt);;All files (*)</source>
        <translation>日志文件 (*.log *.txt);;所有文件 (*)</translation>
    </message>
</context>
<context>
    <name>BridgeEndpoint</name>
    <message>
        <location filename="../../src/bridge/bridge_endpoint.cpp" line="57"/>
        <source>this end has no remote serial port</source>
        <translation>此端没有远程串口</translation>
    </message>
</context>
<context>
    <name>BridgeFlow</name>
    <message>
        <location filename="../../src/bridge/bridge_flow.cpp" line="14"/>
        <source>Flood guard tripped (possible cable loop)</source>
        <translation>防洪保护已触发（可能存在线缆环路）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_flow.cpp" line="19"/>
        <source>Egress queue overflowed</source>
        <translation>出口队列溢出</translation>
    </message>
</context>
<context>
    <name>BridgeLink</name>
    <message>
        <location filename="../../src/bridge/bridge_link.cpp" line="425"/>
        <source>Disabled</source>
        <translation>已禁用</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link.cpp" line="427"/>
        <source>Waiting for both ends to open</source>
        <translation>正在等待两端打开</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link.cpp" line="430"/>
        <source>Running, no client connected</source>
        <translation>运行中，没有客户端连接</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link.cpp" line="432"/>
        <source>Running (display paused)</source>
        <translation>运行中（显示已暂停）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link.cpp" line="433"/>
        <source>Running</source>
        <translation>运行中</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link.cpp" line="440"/>
        <source>Degraded: %1 is closed</source>
        <translation>降级：%1 已关闭</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link.cpp" line="443"/>
        <source>Suspended: %1</source>
        <translation>已挂起：%1</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link.cpp" line="506"/>
        <source>%1: high throughput, forwarded traffic is no longer shown (logging continues)</source>
        <translation>%1：吞吐量过高，转发的数据不再显示（日志照常记录）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link.cpp" line="530"/>
        <source>%1: remote client %2 connected</source>
        <translation>%1：远程客户端 %2 已连接</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link.cpp" line="539"/>
        <source>%1: remote client %2 disconnected</source>
        <translation>%1：远程客户端 %2 已断开</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="133"/>
        <source>%1: could not pass the client&apos;s request on to the remote port: %2</source>
        <translation>%1：无法将客户端的请求转给远程端口：%2</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="194"/>
        <source>%1 baud</source>
        <translation>%1 波特</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="196"/>
        <source>%1 data bits</source>
        <translation>数据位 %1</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="198"/>
        <source>parity %1</source>
        <translation>校验位 %1</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="200"/>
        <source>%1 stop bits</source>
        <translation>停止位 %1</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="203"/>
        <source>flow control %1</source>
        <translation>流控 %1</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="207"/>
        <source>DTR on</source>
        <translation>DTR 开</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="207"/>
        <source>DTR off</source>
        <translation>DTR 关</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="210"/>
        <source>RTS on</source>
        <translation>RTS 开</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="210"/>
        <source>RTS off</source>
        <translation>RTS 关</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="213"/>
        <source>Break on</source>
        <translation>Break 开</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="213"/>
        <source>Break off</source>
        <translation>Break 关</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="222"/>
        <source>%1: the local client asked the remote port for %2</source>
        <translation>%1：本地客户端向远程端口请求 %2</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="223"/>
        <source>%1: the remote client set %2</source>
        <translation>%1：远程客户端设置了 %2</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="316"/>
        <source>%1: the remote port did not answer the client&apos;s request within %2 s</source>
        <translation>%1：远程端口在 %2 秒内没有应答客户端的请求</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="393"/>
        <source>%1: sent the serial parameters to the remote port</source>
        <translation>%1：已将串口参数发送到远程端口</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="412"/>
        <source>%1: the remote port is now at %2 baud</source>
        <translation>%1：远程端口现为 %2 波特</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="460"/>
        <source>RTS/CTS</source>
        <translation>RTS/CTS</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_rfc2217.cpp" line="462"/>
        <source>XON/XOFF</source>
        <translation>XON/XOFF</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_link_roles.cpp" line="221"/>
        <source>%1: capture stopped, %2</source>
        <translation>%1：抓包已停止，%2</translation>
    </message>
</context>
<context>
    <name>BridgeLogWriter</name>
    <message>
        <location filename="../../src/bridge/bridge_log.cpp" line="262"/>
        <location filename="../../src/bridge/bridge_log.cpp" line="284"/>
        <source>%1 is not a bridge capture file</source>
        <translation>%1 不是桥接抓包文件</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_log.cpp" line="279"/>
        <source>Cannot create the log folder %1</source>
        <translation>无法创建日志文件夹 %1</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_log.cpp" line="290"/>
        <source>Cannot open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_log.cpp" line="297"/>
        <location filename="../../src/bridge/bridge_log.cpp" line="306"/>
        <source>Cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
</context>
<context>
    <name>BridgeManager</name>
    <message>
        <location filename="../../src/bridge/bridge_manager.cpp" line="34"/>
        <source>(unnamed)</source>
        <translation>（未命名）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_manager.cpp" line="66"/>
        <source>End A must name a port</source>
        <translation>端 A 必须指定端口</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_manager.cpp" line="68"/>
        <location filename="../../src/bridge/bridge_manager.cpp" line="87"/>
        <source>Port number is out of range</source>
        <translation>端口号超出范围</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_manager.cpp" line="70"/>
        <source>The built-in listener needs a TCP port</source>
        <translation>内置监听需要一个 TCP 端口</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_manager.cpp" line="75"/>
        <source>TCP port %1 is already used by &quot;%2&quot;</source>
        <translation>TCP 端口 %1 已被“%2”占用</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_manager.cpp" line="79"/>
        <location filename="../../src/bridge/bridge_manager.cpp" line="90"/>
        <source>Port %1 is transferring a file</source>
        <translation>端口 %1 正在传输文件</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_manager.cpp" line="82"/>
        <source>A bridge needs two different ports</source>
        <translation>桥接需要两个不同的端口</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_manager.cpp" line="84"/>
        <source>Both ends must name a port</source>
        <translation>两端都必须指定端口</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_manager.cpp" line="100"/>
        <source>That direction is already bridged</source>
        <translation>该方向已经桥接</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_manager.cpp" line="245"/>
        <source>Removed bridge(s) whose port no longer exists: %1</source>
        <translation>已移除端口不复存在的桥接：%1</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_manager.cpp" line="280"/>
        <source>Skipped invalid bridge(s): %1</source>
        <translation>已跳过无效的桥接：%1</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_manager.cpp" line="374"/>
        <source>Port %1 is written to by more than one bridge; their data will interleave on its wire.</source>
        <translation>端口 %1 被多个桥接写入；它们的数据会在线路上交错。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_manager.cpp" line="420"/>
        <source>Bridged to %1</source>
        <translation>已桥接到 %1</translation>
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
    <name>CloudConsoleService</name>
    <message>
        <location filename="../../src/console/cloud_console_service.cpp" line="229"/>
        <location filename="../../src/console/cloud_console_service.cpp" line="232"/>
        <source>Live Console was switched off.</source>
        <translation>实时控制台已关闭。</translation>
    </message>
    <message>
        <location filename="../../src/console/cloud_console_service.cpp" line="259"/>
        <source>Live Console stopped: monthly traffic quota used up. Please top up to continue.</source>
        <translation>实时控制台已停止：本月流量配额已用完。请充值后继续。</translation>
    </message>
    <message>
        <location filename="../../src/console/cloud_console_service_events.cpp" line="146"/>
        <source>The shared port was closed.</source>
        <translation>共享的端口已关闭。</translation>
    </message>
    <message>
        <location filename="../../src/console/cloud_console_service_relays.cpp" line="30"/>
        <source>Guest</source>
        <translation>访客</translation>
    </message>
    <message>
        <location filename="../../src/console/cloud_console_service_relays.cpp" line="139"/>
        <source>Live Relay was switched off on this computer.</source>
        <translation>本机已关闭实时中继。</translation>
    </message>
    <message>
        <location filename="../../src/console/cloud_console_service_shares.cpp" line="89"/>
        <source>A share is still being created; wait for it.</source>
        <translation>仍在创建一个共享，请稍候。</translation>
    </message>
    <message>
        <location filename="../../src/console/cloud_console_service_shares.cpp" line="163"/>
        <source>The service answered without an invite.</source>
        <translation>服务的答复中没有邀请。</translation>
    </message>
    <message>
        <location filename="../../src/console/cloud_console_service_shares.cpp" line="93"/>
        <source>Switch Live Console on first: the share travels over its channel.</source>
        <translation>请先打开实时控制台：共享通过它的通道传送。</translation>
    </message>
    <message>
        <location filename="../../src/console/cloud_console_service_shares.cpp" line="204"/>
        <source>Too many wrong passcodes; the share was revoked.</source>
        <translation>错误的访问码次数过多，共享已被撤销。</translation>
    </message>
    <message>
        <location filename="../../src/console/cloud_console_service_shares.cpp" line="206"/>
        <source>The share no longer matched this run.</source>
        <translation>该共享已不再属于本次运行。</translation>
    </message>
    <message>
        <location filename="../../src/console/cloud_console_service_shares.cpp" line="208"/>
        <source>The share ended.</source>
        <translation>共享已结束。</translation>
    </message>
    <message>
        <location filename="../../src/console/cloud_console_service_shares.cpp" line="289"/>
        <source>The share expired.</source>
        <translation>共享已过期。</translation>
    </message>
    <message>
        <location filename="../../src/console/cloud_console_service_shares.cpp" line="312"/>
        <source>Sign in to see your shares.</source>
        <translation>请登录以查看您的共享。</translation>
    </message>
</context>
<context>
    <name>CommandEditDialog</name>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="247"/>
        <source>Command</source>
        <translation>命令</translation>
    </message>
</context>
<context>
    <name>CommandEditor</name>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="97"/>
        <source>Shown on the button, e.g. Version</source>
        <translation>显示在按钮上，例如 Version</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="98"/>
        <source>Name:</source>
        <translation>名称：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="102"/>
        <source>Text</source>
        <translation>文本</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="103"/>
        <source>Hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="104"/>
        <source>Format:</source>
        <translation>格式：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="110"/>
        <source>Sends:</source>
        <translation>发送：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="117"/>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="128"/>
        <source>As the port&apos;s send settings</source>
        <translation>按端口的发送设置</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="118"/>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="129"/>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="124"/>
        <source>Line ending:</source>
        <translation>行尾：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="130"/>
        <source>Checksum-8 (SUM)</source>
        <translation>Checksum-8 (SUM)</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="131"/>
        <source>XOR (BCC)</source>
        <translation>XOR (BCC)</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="132"/>
        <source>CRC-8</source>
        <translation>CRC-8</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="133"/>
        <source>CRC-16/MODBUS</source>
        <translation>CRC-16/MODBUS</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="134"/>
        <source>CRC-32</source>
        <translation>CRC-32</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="135"/>
        <source>Append checksum:</source>
        <translation>追加校验和：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="141"/>
        <source>Sends the command to the focused port from anywhere in the window, e.g. Ctrl+1.</source>
        <translation>在窗口任意位置将命令发送到焦点端口，例如 Ctrl+1。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="150"/>
        <source>Shortcut:</source>
        <translation>快捷键：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="153"/>
        <source>Optional, shown as the tool tip</source>
        <translation>可选，显示为工具提示</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="154"/>
        <source>Note:</source>
        <translation>备注：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="221"/>
        <source>Bytes in hex, two digits each, e.g. 01 03 00 00 00 01.</source>
        <translation>十六进制字节，每个两位，例如 01 03 00 00 00 01。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="222"/>
        <source>Text. \r \n \t and \xHH stand for the bytes they name; each new line gets the line ending below.</source>
        <translation>文本。\r \n \t 和 \xHH 表示它们所代表的字节；每个新行会加上下面的行尾。</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="230"/>
        <source>On the focused port this sends %n byte(s): %1</source>
        <translation>
            <numerusform>在焦点端口上将发送 %n 个字节：%1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CommandLibraryCodec</name>
    <message>
        <location filename="../../src/automation/command_library_codec.cpp" line="1402"/>
        <source>The file could not be written.</source>
        <translation>无法写入文件。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_codec.cpp" line="1431"/>
        <source>The existing file could not be replaced.</source>
        <translation>无法替换现有文件。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_codec.cpp" line="1461"/>
        <source>The file does not exist.</source>
        <translation>文件不存在。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_codec.cpp" line="1464"/>
        <source>The file could not be read.</source>
        <translation>无法读取文件。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_codec.cpp" line="1466"/>
        <source>This is not a VYN command file.</source>
        <translation>这不是 VYN 命令文件。</translation>
    </message>
</context>
<context>
    <name>CommandLibraryDialog</name>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="103"/>
        <source>Command Library</source>
        <translation>命令库</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="114"/>
        <source>Import...</source>
        <translation>导入...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="116"/>
        <source>Add the commands and sequences of a .vyncmd file to this library</source>
        <translation>将 .vyncmd 文件中的命令和序列添加到此命令库</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="118"/>
        <source>Export...</source>
        <translation>导出...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="120"/>
        <source>Save this library as a .vyncmd file to hand to a colleague or a customer</source>
        <translation>将此命令库保存为 .vyncmd 文件，以交给同事或客户</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="146"/>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="53"/>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="148"/>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="54"/>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="150"/>
        <location filename="../../src/automation/command_library_dialog.cpp" line="174"/>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="56"/>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="111"/>
        <source>Remove</source>
        <translation>删除</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="152"/>
        <location filename="../../src/automation/command_library_dialog.cpp" line="176"/>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="113"/>
        <source>Move Up</source>
        <translation>上移</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="154"/>
        <location filename="../../src/automation/command_library_dialog.cpp" line="177"/>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="115"/>
        <source>Move Down</source>
        <translation>下移</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="156"/>
        <source>Groups:</source>
        <translation>分组：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="161"/>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="161"/>
        <source>Sends</source>
        <translation>发送内容</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="161"/>
        <source>Shortcut</source>
        <translation>快捷键</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="165"/>
        <source>Commands in this group:</source>
        <translation>此分组中的命令：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="168"/>
        <source>Add...</source>
        <translation>添加...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="169"/>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="107"/>
        <source>Edit...</source>
        <translation>编辑...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="171"/>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="58"/>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="108"/>
        <source>Duplicate</source>
        <translation>复制</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="182"/>
        <location filename="../../src/automation/command_library_dialog.cpp" line="335"/>
        <source>Commands</source>
        <translation>命令</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="228"/>
        <source>(unnamed)</source>
        <translation>（未命名）</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="250"/>
        <source>Hex: %1</source>
        <translation>十六进制：%1</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="283"/>
        <source>New Group</source>
        <translation>新建分组</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="283"/>
        <location filename="../../src/automation/command_library_dialog.cpp" line="298"/>
        <source>Group name:</source>
        <translation>分组名称：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="284"/>
        <source>Group</source>
        <translation>分组</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="298"/>
        <source>Rename Group</source>
        <translation>重命名分组</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/command_library_dialog.cpp" line="312"/>
        <source>Remove the group &quot;%1&quot; and its %n command(s)?</source>
        <translation>
            <numerusform>删除分组“%1”及其 %n 条命令？</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="315"/>
        <source>Remove Group</source>
        <translation>删除分组</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="413"/>
        <source>Import Command File</source>
        <translation>导入命令文件</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="415"/>
        <source>VYN command files (*.vyncmd);;All files (*)</source>
        <translation>VYN 命令文件 (*.vyncmd);;所有文件 (*)</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="424"/>
        <source>%1 could not be imported: %2</source>
        <translation>无法导入 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="433"/>
        <source>%1 has no commands or sequences to add.</source>
        <translation>%1 中没有可添加的命令或序列。</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/command_library_dialog.cpp" line="436"/>
        <source>Added %n group(s) and sequence(s) from %1. Names already in use got a number.</source>
        <translation>
            <numerusform>已从 %1 添加 %n 个分组和序列。已被占用的名称加上了编号。</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="454"/>
        <source>These commands bring keyboard shortcuts: %1</source>
        <translation>这些命令带有键盘快捷键：%1</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="461"/>
        <source>Export Command File</source>
        <translation>导出命令文件</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="464"/>
        <source>VYN command files (*.vyncmd)</source>
        <translation>VYN 命令文件 (*.vyncmd)</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog.cpp" line="474"/>
        <source>%1 could not be written: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="41"/>
        <source>A sequence sends commands in order, waits, and checks the replies. It runs on the focused port; the receive view records each check and the verdict.</source>
        <translation>序列按顺序发送命令、等待并检查应答。它在焦点端口上运行；接收视图记录每次检查和结论。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="61"/>
        <source>Up</source>
        <translation>上移</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="62"/>
        <source>Down</source>
        <translation>下移</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="64"/>
        <source>Sequences:</source>
        <translation>序列：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="70"/>
        <source>Step</source>
        <translation>步骤</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="73"/>
        <source>Steps:</source>
        <translation>步骤：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="81"/>
        <source>Add Step</source>
        <translation>添加步骤</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="89"/>
        <source>Send a Command...</source>
        <translation>发送命令...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="90"/>
        <source>Expect a Reply...</source>
        <translation>期待应答...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="91"/>
        <source>Wait...</source>
        <translation>等待...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="93"/>
        <source>Label...</source>
        <translation>标签...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="94"/>
        <source>Repeat...</source>
        <translation>重复...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="119"/>
        <source>Sequences</source>
        <translation>序列</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="170"/>
        <source>Sequence %1</source>
        <translation>序列 %1</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="235"/>
        <source>Add steps with Add Step.</source>
        <translation>用“添加步骤”添加步骤。</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="243"/>
        <source>Ready to run, %n step(s).</source>
        <translation>
            <numerusform>可以运行，共 %n 步。</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="255"/>
        <source>New Sequence</source>
        <translation>新建序列</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="255"/>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="270"/>
        <source>Sequence name:</source>
        <translation>序列名称：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="256"/>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="317"/>
        <source>Sequence</source>
        <translation>序列</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="270"/>
        <source>Rename Sequence</source>
        <translation>重命名序列</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="296"/>
        <source>Remove the sequence &quot;%1&quot;?</source>
        <translation>删除序列“%1”？</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="297"/>
        <source>Remove Sequence</source>
        <translation>删除序列</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_sequences.cpp" line="328"/>
        <source>again</source>
        <translation>再次</translation>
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
    <name>CommandPanel</name>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="123"/>
        <source>Commands</source>
        <translation>命令</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="138"/>
        <source>Sequences</source>
        <translation>序列</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="151"/>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="159"/>
        <source>Edit Library...</source>
        <translation>编辑命令库...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="165"/>
        <source>Import or export a command file</source>
        <translation>导入或导出命令文件</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="169"/>
        <source>Import Command File...</source>
        <translation>导入命令文件...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="170"/>
        <source>Export Command File...</source>
        <translation>导出命令文件...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="202"/>
        <source>Running &quot;%1&quot; on %2</source>
        <translation>正在 %2 上运行“%1”</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="223"/>
        <source>(unnamed)</source>
        <translation>（未命名）</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="251"/>
        <source>Hex: %1</source>
        <translation>十六进制：%1</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="256"/>
        <source>Shortcut: %1</source>
        <translation>快捷键：%1</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="275"/>
        <source>No commands yet. Keep the commands you type every day here and send each with one click.</source>
        <translation>还没有命令。把每天要输入的命令放在这里，一键即可发送。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="277"/>
        <source>This group has no commands.</source>
        <translation>此分组没有命令。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="278"/>
        <source>Add Commands...</source>
        <translation>添加命令...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="288"/>
        <source>New Sequence...</source>
        <translation>新建序列...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="291"/>
        <source>No sequences yet. A sequence sends commands in order, waits and checks the replies -- a test anyone can run.</source>
        <translation>还没有序列。序列按顺序发送命令、等待并检查应答 -- 任何人都能运行的测试。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="299"/>
        <source>Sequence %1</source>
        <translation>序列 %1</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="311"/>
        <source>Run on the focused port</source>
        <translation>在焦点端口上运行</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="326"/>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="327"/>
        <source>Copy to Send Box</source>
        <translation>复制到发送框</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="329"/>
        <location filename="../../src/automation/command_panel.cpp" line="347"/>
        <source>Edit...</source>
        <translation>编辑...</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_panel.cpp" line="345"/>
        <source>Run</source>
        <translation>运行</translation>
    </message>
</context>
<context>
    <name>ConnectionController</name>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="96"/>
        <source>baud rate %1</source>
        <translation>波特率 %1</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="99"/>
        <source>%1 data bits</source>
        <translation>数据位 %1</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="102"/>
        <source>parity</source>
        <translation>校验位</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="105"/>
        <source>stop bits</source>
        <translation>停止位</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="108"/>
        <source>flow control</source>
        <translation>流控</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="111"/>
        <source>%1 was refused by the driver: %2</source>
        <translation>驱动程序拒绝了%1：%2</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="127"/>
        <source>Serial Port %1 OPEN FAILED! ERROR: </source>
        <translation>串口 %1 打开失败！错误: </translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="157"/>
        <source>Serial Port %1 OPEN SUCCESS</source>
        <translation>串口 %1 打开成功</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="168"/>
        <source>the port is not open</source>
        <translation>端口未打开</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="195"/>
        <source>RTS is managed automatically by RTS/CTS flow control</source>
        <translation>RTS 由 RTS/CTS 流控自动管理</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="208"/>
        <source>Break</source>
        <translation>Break 信号</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="214"/>
        <source>Failed to set %1: %2</source>
        <translation>设置 %1 失败：%2</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="234"/>
        <source>Open the serial port before sending Break</source>
        <translation>请先打开串口再发送 Break 信号</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="311"/>
        <source>Serial Port %1 DISCONNECTED</source>
        <translation>串口 %1 已断开</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="481"/>
        <source>TCP connect FAILED: %1</source>
        <translation>TCP 连接失败：%1</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="555"/>
        <source>Serial Port %1 CLOSE FAILED</source>
        <translation>串口 %1 关闭失败</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="556"/>
        <source>Serial Port %1 CLOSE SUCCESS</source>
        <translation>串口 %1 关闭成功</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="635"/>
        <source>UDP bind to port %1 FAILED: %2</source>
        <translation>UDP 绑定端口 %1 失败：%2</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="776"/>
        <source>No UDP peer to reply to yet</source>
        <translation>尚无可回复的 UDP 对端</translation>
    </message>
    <message>
        <location filename="../../src/port/connection_controller.cpp" line="813"/>
        <source>Refused %1: %2</source>
        <translation>已拒绝 %1：%2</translation>
    </message>
</context>
<context>
    <name>ConnectionSettingsWidget</name>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="29"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="224"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="276"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="559"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="608"/>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="49"/>
        <source>Mode</source>
        <translation>模式</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="94"/>
        <source>Baudrate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="114"/>
        <source>Data Bits</source>
        <translation>数据位</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="131"/>
        <source>Flow Type</source>
        <translation>流控</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="148"/>
        <source>Stop Bits</source>
        <translation>停止位</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="165"/>
        <source>Parity</source>
        <translation>校验位</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="204"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="256"/>
        <source>Host</source>
        <translation>主机</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="286"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="436"/>
        <source>Keep the remote port&apos;s own config</source>
        <translation>保留远程端口自身的配置</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="289"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="439"/>
        <source>Send no parameters. Clear this only to take over the remote port&apos;s baud rate and framing.</source>
        <translation>不发送任何参数。只有要接管远程端口的波特率和帧格式时才取消勾选。</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="296"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="446"/>
        <source>Remote baudrate</source>
        <translation>远程波特率</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="310"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="460"/>
        <source>Remote data bits</source>
        <translation>远程数据位</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="320"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="470"/>
        <source>Remote flow control</source>
        <translation>远程流控</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="330"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="480"/>
        <source>Remote stop bits</source>
        <translation>远程停止位</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="340"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="490"/>
        <source>Remote parity</source>
        <translation>远程校验位</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="350"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="500"/>
        <source>Remote now</source>
        <translation>远程当前</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="353"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="503"/>
        <source>What the remote port reports it is running. It stays under its own configuration.</source>
        <translation>远程端口报告的运行参数。它保持自身的配置。</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="392"/>
        <source>Device</source>
        <translation>设备</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="402"/>
        <source>Choose a remote computer...</source>
        <translation>选择远程计算机...</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="409"/>
        <source>Remote port</source>
        <translation>远程端口</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="419"/>
        <source>Choose a serial port...</source>
        <translation>选择串口...</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="426"/>
        <source>Browse...</source>
        <translation>浏览...</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="429"/>
        <source>List the devices bound to your account and the ports they are willing to share.</source>
        <translation>列出绑定到您账户的设备及其愿意共享的端口。</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="542"/>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="591"/>
        <source>Bind</source>
        <translation>绑定</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="640"/>
        <source>Dest Host</source>
        <translation>目标主机</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="660"/>
        <source>Dest Port</source>
        <translation>目标端口</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.ui" line="670"/>
        <source>Local Port</source>
        <translation>本地端口</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.cpp" line="366"/>
        <source>Remote Serial (RFC 2217)</source>
        <translation>远程串口 (RFC 2217)</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.cpp" line="367"/>
        <source>Remote Serial (Live Relay)</source>
        <translation>远程串口（实时中继）</translation>
    </message>
    <message>
        <location filename="../../src/settings/connectionsettingswidget.cpp" line="141"/>
        <source>Invite code</source>
        <translation>邀请码</translation>
    </message>
</context>
<context>
    <name>ControlLineLedRow</name>
    <message>
        <location filename="../../src/terminal/control_line_led_row.cpp" line="21"/>
        <location filename="../../src/terminal/control_line_led_row.cpp" line="143"/>
        <source>TX</source>
        <translation>TX</translation>
    </message>
    <message>
        <location filename="../../src/terminal/control_line_led_row.cpp" line="24"/>
        <source>RX</source>
        <translation>RX</translation>
    </message>
    <message>
        <location filename="../../src/terminal/control_line_led_row.cpp" line="25"/>
        <source>RTS</source>
        <translation>RTS</translation>
    </message>
    <message>
        <location filename="../../src/terminal/control_line_led_row.cpp" line="26"/>
        <source>CTS</source>
        <translation>CTS</translation>
    </message>
    <message>
        <location filename="../../src/terminal/control_line_led_row.cpp" line="27"/>
        <source>DTR</source>
        <translation>DTR</translation>
    </message>
    <message>
        <location filename="../../src/terminal/control_line_led_row.cpp" line="28"/>
        <source>DSR</source>
        <translation>DSR</translation>
    </message>
    <message>
        <location filename="../../src/terminal/control_line_led_row.cpp" line="29"/>
        <source>DCD</source>
        <translation>DCD</translation>
    </message>
    <message>
        <location filename="../../src/terminal/control_line_led_row.cpp" line="30"/>
        <source>RI</source>
        <translation>RI</translation>
    </message>
    <message>
        <location filename="../../src/terminal/control_line_led_row.cpp" line="47"/>
        <source>Lights while data is being sent or received</source>
        <translation>正在发送或接收数据时点亮</translation>
    </message>
    <message>
        <location filename="../../src/terminal/control_line_led_row.cpp" line="49"/>
        <source>Live control-line levels while the port is open. Some USB serial adapters do not report the input lines.</source>
        <translation>端口打开时控制线的实时电平。部分 USB 串口适配器不报告输入线。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/control_line_led_row.cpp" line="134"/>
        <source>BRK</source>
        <translation>BRK</translation>
    </message>
</context>
<context>
    <name>DiagnosticPack</name>
    <message>
        <location filename="../../src/export/diagnostic_pack_write.cpp" line="191"/>
        <source>Could not produce %1.</source>
        <translation>无法生成 %1。</translation>
    </message>
</context>
<context>
    <name>DiagnosticPackDialog</name>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="462"/>
        <source>Export Diagnostic Pack</source>
        <translation>导出诊断包</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="464"/>
        <source>Collects what support needs to understand a problem into one .zip file. Nothing is uploaded: you decide who gets the file.</source>
        <translation>将技术支持了解问题所需的内容收集到一个 .zip 文件中。不会上传任何内容：由您决定把文件交给谁。</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="475"/>
        <source>Data sent and received this session (includes everything you sent)</source>
        <translation>本次会话收发的数据（包括您发送的全部内容）</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="477"/>
        <source>Project settings (.vyn; paths under your home folder become ~, share and guest names are left out)</source>
        <translation>工程设置（.vyn；主文件夹下的路径写作 ~，不含共享名和访客名）</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="480"/>
        <source>Command library, sequences, auto reply rules and frame templates</source>
        <translation>命令库、序列、自动回复规则和帧模板</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="482"/>
        <source>Send history (may contain passwords you typed)</source>
        <translation>发送历史（可能包含您输入过的密码）</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="483"/>
        <source>Sequence reports</source>
        <translation>序列报告</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="485"/>
        <source>Bridge captures (last 1 MB each)</source>
        <translation>桥接抓包（每个最后 1 MB）</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="488"/>
        <source>Always included: app version, system, serial port list, Live Sync status</source>
        <translation>始终包含：程序版本、系统、串口列表、实时同步状态</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="493"/>
        <source>Never included: your account (id, e-mail, name and sign-in tokens), the machine ID (CID), MAC addresses, your user name and your computer&apos;s name.</source>
        <translation>从不包含：您的账户（ID、电子邮件、名称和登录令牌）、机器 ID（CID）、MAC 地址、您的用户名和计算机名。</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="503"/>
        <source>Save...</source>
        <translation>保存...</translation>
    </message>
</context>
<context>
    <name>FileTransferBar</name>
    <message>
        <location filename="../../src/transfer/filetransferbar.cpp" line="24"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferbar.cpp" line="40"/>
        <source>(unnamed)</source>
        <translation>（未命名）</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferbar.cpp" line="43"/>
        <source>Sending %1 (%2)</source>
        <translation>正在发送 %1（%2）</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferbar.cpp" line="44"/>
        <source>Receiving %1 (%2)</source>
        <translation>正在接收 %1（%2）</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferbar.cpp" line="46"/>
        <source> -&gt; %1</source>
        <translation> -&gt; %1</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferbar.cpp" line="54"/>
        <source>%1 / %2 bytes</source>
        <translation>%1 / %2 字节</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferbar.cpp" line="57"/>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferbar.cpp" line="61"/>
        <source>  %1 KB/s</source>
        <translation>  %1 KB/s</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferbar.cpp" line="64"/>
        <source>  %1s left</source>
        <translation>  剩余 %1 秒</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferbar.cpp" line="66"/>
        <source>  %1 retries</source>
        <translation>  重试 %1 次</translation>
    </message>
</context>
<context>
    <name>FileTransferDialog</name>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="61"/>
        <source>no flow control</source>
        <translation>无流控</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="63"/>
        <source>RTS/CTS</source>
        <translation>RTS/CTS</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="65"/>
        <source>XON/XOFF</source>
        <translation>XON/XOFF</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="72"/>
        <source>TCP server, port %1</source>
        <translation>TCP 服务器，端口 %1</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="97"/>
        <source>Receive File</source>
        <translation>接收文件</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="97"/>
        <source>Send File</source>
        <translation>发送文件</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="109"/>
        <source>XMODEM (128 bytes, checksum)</source>
        <translation>XMODEM（128 字节，校验和）</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="110"/>
        <source>XMODEM-CRC (128 bytes, CRC-16)</source>
        <translation>XMODEM-CRC（128 字节，CRC-16）</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="111"/>
        <source>XMODEM-1K (1024 bytes)</source>
        <translation>XMODEM-1K（1024 字节）</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="112"/>
        <source>YMODEM</source>
        <translation>YMODEM</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="113"/>
        <source>YMODEM-G (streaming, no retries)</source>
        <translation>YMODEM-G（流式，不重传）</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="114"/>
        <source>Protocol:</source>
        <translation>协议：</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="120"/>
        <source>Block size:</source>
        <translation>块大小：</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="126"/>
        <source>Browse...</source>
        <translation>浏览...</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="130"/>
        <source>Save into:</source>
        <translation>保存到：</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="130"/>
        <source>File:</source>
        <translation>文件：</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="134"/>
        <source>Save as:</source>
        <translation>另存为：</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="140"/>
        <source>no limit</source>
        <translation>不限</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="141"/>
        <source> MB</source>
        <translation> MB</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="142"/>
        <source>Stop after (MB):</source>
        <translation>达到后停止 (MB)：</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="151"/>
        <source>Client:</source>
        <translation>客户端：</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="163"/>
        <source>Keep this window open afterwards</source>
        <translation>完成后保持此窗口打开</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="167"/>
        <source>Receive</source>
        <translation>接收</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="167"/>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="229"/>
        <source>YMODEM-G does not resend anything, so it needs hardware flow control (RTS/CTS). This connection has none: a single error would abandon the whole transfer.</source>
        <translation>YMODEM-G 不会重传任何数据，因此需要硬件流控 (RTS/CTS)。此连接没有硬件流控：一个错误就会使整个传输作废。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="233"/>
        <source>XMODEM carries no file name or length, so you must supply the name, and the received file is always padded up to a whole number of blocks.</source>
        <translation>XMODEM 不携带文件名和长度，因此必须由你提供文件名，而且收到的文件总会被填充到整数个块。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="236"/>
        <source>XMODEM carries no file name or length. The device will receive the data padded up to a whole number of blocks.</source>
        <translation>XMODEM 不携带文件名和长度。设备收到的数据会被填充到整数个块。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="275"/>
        <source>Save into</source>
        <translation>保存到</translation>
    </message>
    <message>
        <location filename="../../src/transfer/filetransferdialog.cpp" line="277"/>
        <source>File to send</source>
        <translation>要发送的文件</translation>
    </message>
</context>
<context>
    <name>FileTransferSession</name>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="156"/>
        <source>The device cancelled the transfer.</source>
        <translation>设备取消了传输。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="164"/>
        <source>The connection was closed, so the transfer stopped. If this was a firmware update the device may be left with an incomplete image -- run the update again.</source>
        <translation>连接已关闭，传输已停止。如果这是固件升级，设备中的固件可能不完整 -- 请重新升级。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="171"/>
        <source>The connection was lost, so the transfer stopped. If this was a firmware update the device may be left with an incomplete image -- run the update again.</source>
        <translation>连接已断开，传输已停止。如果这是固件升级，设备中的固件可能不完整 -- 请重新升级。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="268"/>
        <source>(unnamed)</source>
        <translation>（未命名）</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="271"/>
        <source>Receiving with %1</source>
        <translation>正在以 %1 接收</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="272"/>
        <source>Sending %1 (%2, %3 bytes)</source>
        <translation>正在发送 %1（%2，%3 字节）</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="282"/>
        <source>Transfer complete: %1 bytes in %2 s, %3 KB/s, %4 retries</source>
        <translation>传输完成：%1 字节，用时 %2 秒，%3 KB/s，重试 %4 次</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="287"/>
        <source>Transfer failed: %1</source>
        <translation>传输失败：%1</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="289"/>
        <source> (%1% transferred)</source>
        <translation> (已传输 %1%)</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="296"/>
        <source>Cancelled.</source>
        <translation>已取消。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="297"/>
        <source>Cancelled. The device may still have received up to one more block of data -- if this was a firmware update, run the whole update again.</source>
        <translation>已取消。设备可能还多收到了最多一个数据块 -- 如果这是固件升级，请重新完整升级一次。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="330"/>
        <source>The device asked for the name &quot;%1&quot;; it was saved as &quot;%2&quot;.</source>
        <translation>设备要求的文件名为“%1”，已保存为“%2”。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="333"/>
        <source>A file of that name already existed, so this one was saved as &quot;%1&quot;.</source>
        <translation>同名文件已存在，因此本文件已保存为“%1”。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="337"/>
        <source>The device sent a batch of several files; only the first, &quot;%1&quot;, was received. Send the others one at a time.</source>
        <translation>设备发送了一批多个文件；只收到了第一个“%1”。请逐个发送其他文件。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_session.cpp" line="348"/>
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
        <location filename="../../src/decode/frame_template.cpp" line="234"/>
        <source>The template needs a name.</source>
        <translation>模板需要一个名称。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="237"/>
        <source>Header framing needs at least one header byte.</source>
        <translation>帧头分帧至少需要一个帧头字节。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="239"/>
        <source>The header can be at most %1 bytes.</source>
        <translation>帧头最多 %1 字节。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="241"/>
        <source>The trailer can be at most %1 bytes.</source>
        <translation>帧尾最多 %1 字节。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="243"/>
        <source>The maximum frame size must be between %1 and %2 bytes.</source>
        <translation>最大帧长必须在 %1 到 %2 字节之间。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="245"/>
        <source>The frame timeout must be between 5 and 10000 ms.</source>
        <translation>帧超时必须在 5 到 10000 毫秒之间。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="249"/>
        <source>Delimiter framing needs a delimiter.</source>
        <translation>分隔符分帧需要一个分隔符。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="251"/>
        <source>The delimiter can be at most %1 bytes.</source>
        <translation>分隔符最多 %1 字节。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="255"/>
        <source>The idle gap must be between 1 and 60000 ms.</source>
        <translation>空闲间隔必须在 1 到 60000 毫秒之间。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="259"/>
        <source>The length field must be 1, 2 or 4 bytes wide.</source>
        <translation>长度字段的宽度必须为 1、2 或 4 字节。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="261"/>
        <source>The length field lies beyond the maximum frame size.</source>
        <translation>长度字段超出了最大帧长。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="263"/>
        <source>The length adjustment must be between -64 and 64.</source>
        <translation>长度修正值必须在 -64 到 64 之间。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="267"/>
        <source>The fixed length is shorter than the header, checksum and trailer together.</source>
        <translation>固定长度小于帧头、校验和与帧尾的总长度。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="270"/>
        <source>The fixed length exceeds the maximum frame size.</source>
        <translation>固定长度超过了最大帧长。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="274"/>
        <source>The checksum cannot start before the frame.</source>
        <translation>校验和的起始位置不能在帧之前。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="277"/>
        <source>A custom CRC must be 1 to 64 bits wide.</source>
        <translation>自定义 CRC 的宽度必须为 1 到 64 位。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="279"/>
        <source>A template can have at most %1 fields.</source>
        <translation>一个模板最多可有 %1 个字段。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="281"/>
        <source>(unnamed)</source>
        <translation>（未命名）</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="283"/>
        <source>Field &quot;%1&quot; starts outside the frame.</source>
        <translation>字段“%1”的起始位置在帧外。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="285"/>
        <source>Field &quot;%1&quot; has a negative length.</source>
        <translation>字段“%1”的长度为负数。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="288"/>
        <source>Bit field &quot;%1&quot; needs a 1, 2 or 4 byte container.</source>
        <translation>位字段“%1”需要 1、2 或 4 字节的容器。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="290"/>
        <source>Bit field &quot;%1&quot; does not fit its container.</source>
        <translation>位字段“%1”超出了其容器。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="293"/>
        <source>Field &quot;%1&quot; has an invalid condition.</source>
        <translation>字段“%1”的条件无效。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="295"/>
        <source>Field &quot;%1&quot; can show 0 to 15 decimals.</source>
        <translation>字段“%1”可显示 0 到 15 位小数。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="520"/>
        <location filename="../../src/decode/frame_template.cpp" line="526"/>
        <source>Checksum</source>
        <translation>校验和</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="525"/>
        <location filename="../../src/decode/frame_template.cpp" line="535"/>
        <source>%1 (expected %2)</source>
        <translation>%1（应为 %2）</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="537"/>
        <source>Delimiter</source>
        <translation>分隔符</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template.cpp" line="537"/>
        <source>Trailer</source>
        <translation>帧尾</translation>
    </message>
</context>
<context>
    <name>FrameTemplateDialog</name>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="123"/>
        <source>Frame Templates</source>
        <translation>帧模板</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="134"/>
        <source>Templates</source>
        <translation>模板</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="140"/>
        <source>Add a template</source>
        <translation>添加模板</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="142"/>
        <source>Duplicate the template</source>
        <translation>复制模板</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="143"/>
        <source>Remove the template</source>
        <translation>删除模板</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="144"/>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="115"/>
        <source>Move up</source>
        <translation>上移</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="145"/>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="116"/>
        <source>Move down</source>
        <translation>下移</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="168"/>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="85"/>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="222"/>
        <source>Framing</source>
        <translation>分帧方式</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="227"/>
        <source>Header + length</source>
        <translation>帧头 + 长度</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="228"/>
        <source>Header + fixed length</source>
        <translation>帧头 + 固定长度</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="229"/>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="499"/>
        <source>Delimiter</source>
        <translation>分隔符</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="230"/>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="282"/>
        <source>Idle gap</source>
        <translation>空闲间隔</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="233"/>
        <source>AA 55</source>
        <translation>AA 55</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="234"/>
        <source>The bytes every frame starts with, in hex</source>
        <translation>每帧开头的字节，十六进制</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="237"/>
        <source>none</source>
        <translation>无</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="238"/>
        <source>Bytes every frame ends with, in hex (optional)</source>
        <translation>每帧结尾的字节，十六进制（可选）</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="239"/>
        <source>Mode</source>
        <translation>模式</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="241"/>
        <source>Header (hex)</source>
        <translation>帧头（十六进制）</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="243"/>
        <source>Trailer (hex)</source>
        <translation>帧尾（十六进制）</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="256"/>
        <source>the whole frame</source>
        <translation>整个帧</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="257"/>
        <source>the bytes after it</source>
        <translation>其后的字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="258"/>
        <source>the bytes after it, up to the checksum</source>
        <translation>其后直到校验和的字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="262"/>
        <source>Added to the length field, for protocols that count one more or one less</source>
        <translation>加到长度字段上的值，用于多计一个或少计一个字节的协议</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="264"/>
        <source>Length at byte</source>
        <translation>长度字段位于字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="264"/>
        <source>width</source>
        <translation>宽度</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="265"/>
        <source>counts</source>
        <translation>计数范围</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="266"/>
        <source>adjust</source>
        <translation>修正</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="271"/>
        <source>Frame length</source>
        <translation>帧长度</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="271"/>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="290"/>
        <source>bytes</source>
        <translation>字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="275"/>
        <source>0D 0A</source>
        <translation>0D 0A</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="277"/>
        <source>Delimiter (hex)</source>
        <translation>分隔符（十六进制）</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="282"/>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="291"/>
        <source>ms</source>
        <translation>毫秒</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="288"/>
        <source>A frame still incomplete after this much silence is shown as Incomplete</source>
        <translation>静默这么久后仍不完整的帧显示为“不完整”</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="290"/>
        <source>Largest frame</source>
        <translation>最大帧长</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="291"/>
        <source>Frame timeout</source>
        <translation>帧超时</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="300"/>
        <source>Checksum</source>
        <translation>校验和</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="314"/>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="315"/>
        <source>SUM8</source>
        <translation>SUM8</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="316"/>
        <source>XOR8</source>
        <translation>XOR8</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="317"/>
        <source>SUM16</source>
        <translation>SUM16</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="319"/>
        <source>Custom CRC</source>
        <translation>自定义 CRC</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="321"/>
        <source>over bytes from</source>
        <translation>计算范围：从字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="324"/>
        <source>to the checksum, stored</source>
        <translation>到校验和，存储方式</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="341"/>
        <source>Reflect in</source>
        <translation>输入反转</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="342"/>
        <source>Reflect out</source>
        <translation>输出反转</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="345"/>
        <source>Width</source>
        <translation>宽度</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="345"/>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="509"/>
        <source>Poly</source>
        <translation>多项式</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="345"/>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="510"/>
        <source>Init</source>
        <translation>初始值</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="346"/>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="511"/>
        <source>XorOut</source>
        <translation>结果异或值</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="481"/>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="644"/>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="486"/>
        <source>%1: not a hex number</source>
        <translation>%1：不是十六进制数</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="491"/>
        <source>Header</source>
        <translation>帧头</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="492"/>
        <source>Trailer</source>
        <translation>帧尾</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="552"/>
        <source>Template</source>
        <translation>模板</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="640"/>
        <source>Another template is already called &quot;%1&quot;.</source>
        <translation>已有另一个模板名为“%1”。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog.cpp" line="642"/>
        <source>(unnamed)</source>
        <translation>（未命名）</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="81"/>
        <source>Fields</source>
        <translation>字段</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="85"/>
        <source>Offset</source>
        <translation>偏移</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="85"/>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="85"/>
        <source>Length</source>
        <translation>长度</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="86"/>
        <source>Bits</source>
        <translation>位</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="86"/>
        <source>Byte order</source>
        <translation>字节序</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="86"/>
        <source>Scale</source>
        <translation>比例</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="86"/>
        <source>Add</source>
        <translation>偏移量</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="87"/>
        <source>Decimals</source>
        <translation>小数位</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="87"/>
        <source>Unit</source>
        <translation>单位</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="87"/>
        <source>Labels</source>
        <translation>标签</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="87"/>
        <source>When</source>
        <translation>条件</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="91"/>
        <source>Hex and ASCII: bytes, empty for up to the checksum. Bits: the container, 1, 2 or 4 bytes</source>
        <translation>十六进制和 ASCII：字节数，留空表示直到校验和。位：容器，1、2 或 4 个字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="93"/>
        <source>Bits fields: &quot;5..7&quot; for bits 5 to 7, bit 0 the lowest</source>
        <translation>位字段：“5..7”表示第 5 到 7 位，第 0 位为最低位</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="94"/>
        <source>Names for values, &quot;0=Off;1=On&quot;</source>
        <translation>值的名称，“0=Off;1=On”</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="95"/>
        <source>Only when a byte has a value: &quot;3=01&quot; means byte 3 is 0x01. Empty for always</source>
        <translation>仅当某字节为某值时：“3=01”表示字节 3 为 0x01。留空表示始终</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="112"/>
        <source>Add a field</source>
        <translation>添加字段</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="114"/>
        <source>Remove the field</source>
        <translation>删除字段</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="171"/>
        <source>row %1</source>
        <translation>第 %1 行</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="174"/>
        <source>Field %1: the offset is not a number</source>
        <translation>字段 %1：偏移不是数字</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="180"/>
        <source>Field %1: the length is not a number</source>
        <translation>字段 %1：长度不是数字</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="184"/>
        <source>Field %1: bits are written &quot;5..7&quot;</source>
        <translation>字段 %1：位应写作“5..7”</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="191"/>
        <source>Field %1: scale and add are numbers</source>
        <translation>字段 %1：比例和偏移量必须是数字</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="196"/>
        <source>Field %1: decimals is a number</source>
        <translation>字段 %1：小数位必须是数字</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="200"/>
        <source>Field %1: When is written &quot;3=01&quot; (byte 3 is 0x01)</source>
        <translation>字段 %1：条件应写作“3=01”（字节 3 为 0x01）</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="209"/>
        <source>field%1</source>
        <translation>field%1</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="249"/>
        <source>Test</source>
        <translation>测试</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="256"/>
        <source>Paste received bytes in hex, e.g. AA 55 07 01 01 02 41 20 00 00 6C</source>
        <translation>粘贴收到的十六进制字节，例如 AA 55 07 01 01 02 41 20 00 00 6C</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="257"/>
        <source>Decode</source>
        <translation>解码</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="274"/>
        <source>Field</source>
        <translation>字段</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="274"/>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="304"/>
        <source>Paste some bytes to decode.</source>
        <translation>请粘贴一些字节来解码。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="306"/>
        <source>Add a template first.</source>
        <translation>请先添加模板。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="310"/>
        <source>The template is not complete: %1</source>
        <translation>模板不完整：%1</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_fields.cpp" line="322"/>
        <source>#%1  %2  %3</source>
        <translation>#%1  %2  %3</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_widgets.h" line="36"/>
        <source>Big (AB CD)</source>
        <translation>大端 (AB CD)</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_widgets.h" line="37"/>
        <source>Little (DC BA)</source>
        <translation>小端 (DC BA)</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_widgets.h" line="38"/>
        <source>Word swap (CD AB)</source>
        <translation>字交换 (CD AB)</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_dialog_widgets.h" line="39"/>
        <source>Byte swap (BA DC)</source>
        <translation>字节交换 (BA DC)</translation>
    </message>
</context>
<context>
    <name>FrameTemplateText</name>
    <message>
        <location filename="../../src/decode/frame_template_text.cpp" line="85"/>
        <source>Only hex digits (0-9, A-F) are allowed.</source>
        <translation>只允许十六进制数字（0-9、A-F）。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_text.cpp" line="90"/>
        <source>Hex bytes need two digits each.</source>
        <translation>每个十六进制字节需要两位数字。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_template_text.cpp" line="164"/>
        <source>Template</source>
        <translation>模板</translation>
    </message>
</context>
<context>
    <name>FramesPanel</name>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="94"/>
        <source>Decoder</source>
        <translation>解码器</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="102"/>
        <source>Templates...</source>
        <translation>模板...</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="103"/>
        <source>Describe your own protocol&apos;s frames and fields</source>
        <translation>描述你自己协议的帧和字段</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="107"/>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="108"/>
        <source>Empty the frame table</source>
        <translation>清空帧表</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="112"/>
        <location filename="../../src/decode/frames_panel.cpp" line="618"/>
        <location filename="../../src/decode/frames_panel.cpp" line="637"/>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="115"/>
        <source>Export Frames (CSV)...</source>
        <translation>导出帧 (CSV)...</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="116"/>
        <source>Export Fields (CSV)...</source>
        <translation>导出字段 (CSV)...</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="121"/>
        <source>Auto-scroll</source>
        <translation>自动滚动</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="131"/>
        <source>Hide the Protocol Decode panel</source>
        <translation>隐藏协议解码面板</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="184"/>
        <source>Field</source>
        <translation>字段</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="184"/>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="184"/>
        <source>Raw</source>
        <translation>原始字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="184"/>
        <source>Offset</source>
        <translation>偏移</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="203"/>
        <source>The selected frame; the selected field&apos;s bytes are highlighted</source>
        <translation>选中的帧；选中字段的字节会高亮显示</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="259"/>
        <source>Off</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="273"/>
        <source>%1 (missing)</source>
        <translation>%1（缺失）</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="374"/>
        <source>Decoder changed; frames cleared</source>
        <translation>解码器已更改；帧已清空</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="389"/>
        <source>Choose a decoder to start</source>
        <translation>请选择解码器以开始</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/decode/frames_panel.cpp" line="391"/>
        <source>%n frame(s)</source>
        <translation>
            <numerusform>%n 帧</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="393"/>
        <source>%1 (%2 older dropped)</source>
        <translation>%1（已丢弃 %2 个较早的帧）</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="405"/>
        <source>The frame template &quot;%1&quot; no longer exists. Choose another decoder.</source>
        <translation>帧模板“%1”已不存在。请选择其他解码器。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="409"/>
        <source>The frame template &quot;%1&quot; cannot decode: %2 Fix it in Frame Templates.</source>
        <translation>帧模板“%1”无法解码：%2 请在帧模板中修正。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="443"/>
        <source>Paired with</source>
        <translation>配对帧</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="447"/>
        <source>#%1 · %2 ms</source>
        <translation>#%1 · %2 毫秒</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="530"/>
        <source>Go to Paired Frame</source>
        <translation>转到配对帧</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="533"/>
        <source>Find Bytes in Receive View</source>
        <translation>在接收视图中查找字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="536"/>
        <source>Jump to the last place these bytes appear in the receive view</source>
        <translation>跳到这些字节在接收视图中最后出现的位置</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="537"/>
        <source>Switch the receive view to Hex to find frames in it</source>
        <translation>将接收视图切换为十六进制才能在其中查找帧</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="541"/>
        <source>Copy Hex</source>
        <translation>复制十六进制</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="559"/>
        <source>Copy Selected Rows</source>
        <translation>复制选中的行</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="618"/>
        <source>There are no frames to export.</source>
        <translation>没有可导出的帧。</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="624"/>
        <source>Export Fields</source>
        <translation>导出字段</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="624"/>
        <source>Export Frames</source>
        <translation>导出帧</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="625"/>
        <source>CSV files (*.csv);;All files (*)</source>
        <translation>CSV 文件 (*.csv);;所有文件 (*)</translation>
    </message>
    <message>
        <location filename="../../src/decode/frames_panel.cpp" line="638"/>
        <source>%1 could not be written: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
</context>
<context>
    <name>GoToTimeDialog</name>
    <message>
        <location filename="../../src/replay/replay_dialogs.cpp" line="32"/>
        <source>Go to Time</source>
        <translation>跳转到时间</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_dialogs.cpp" line="44"/>
        <source>Time:</source>
        <translation>时间：</translation>
    </message>
</context>
<context>
    <name>GuestShareDialog</name>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="59"/>
        <source>%1 min</source>
        <translation>%1 分钟</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="60"/>
        <source>%1 h %2 min</source>
        <translation>%1 小时 %2 分钟</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="77"/>
        <source>Share Port with a Guest</source>
        <translation>与访客共享端口</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="149"/>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="153"/>
        <source>1 hour</source>
        <translation>1 小时</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="153"/>
        <source>4 hours</source>
        <translation>4 小时</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="153"/>
        <source>12 hours</source>
        <translation>12 小时</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="153"/>
        <source>24 hours</source>
        <translation>24 小时</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="157"/>
        <source>Valid for</source>
        <translation>有效期</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="162"/>
        <source>Optional, 4–16 characters</source>
        <translation>可选，4–16 个字符</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="163"/>
        <source>Passcode</source>
        <translation>口令</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="168"/>
        <source>What the guest sees</source>
        <translation>访客看到的名称</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="169"/>
        <source>%1 · %2</source>
        <translation>%1 · %2</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="170"/>
        <source>Label</source>
        <translation>标签</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="174"/>
        <source>Not allowed</source>
        <translation>不允许</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="174"/>
        <source>View only</source>
        <translation>仅查看</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="174"/>
        <source>View and send</source>
        <translation>查看和发送</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="175"/>
        <source>View, send and port control</source>
        <translation>查看、发送和端口控制</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="181"/>
        <source>In a browser</source>
        <translation>在浏览器中</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="184"/>
        <source>Also as a real serial port in Pelorin (Live Relay)</source>
        <translation>同时作为 Pelorin 中的真实串口（实时中继）</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="191"/>
        <source>A browser guest sees decoded text that passes through the cloud; a relay moves raw bytes the cloud never reads.</source>
        <translation>浏览器访客看到的是经由云端传送的解码文本；中继传送的是云端从不读取的原始字节。</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="193"/>
        <source>The guest needs no account and pays nothing. Traffic counts toward your cloud allowance: about 81 MB per hour at 115200 baud full rate.</source>
        <translation>访客无需账户，也无需付费。流量计入您的云端额度：115200 波特满速时每小时约 81 MB。</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="205"/>
        <source>Create Invite</source>
        <translation>创建邀请</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="238"/>
        <source>Copy Code</source>
        <translation>复制邀请码</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="240"/>
        <source>Copy Link</source>
        <translation>复制链接</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="244"/>
        <source>Code copied.</source>
        <translation>邀请码已复制。</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="246"/>
        <source>Link copied.</source>
        <translation>链接已复制。</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="253"/>
        <source>Disconnect Guest</source>
        <translation>断开访客</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="255"/>
        <source>Stop Sharing</source>
        <translation>停止共享</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="257"/>
        <source>Share Again</source>
        <translation>再次共享</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="262"/>
        <source>Disconnected by the owner.</source>
        <translation>已被所有者断开。</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="266"/>
        <source>You stopped sharing.</source>
        <translation>您已停止共享。</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="270"/>
        <source>Other shares on this computer</source>
        <translation>本机上的其他共享</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="288"/>
        <source>A passcode is 4–16 characters.</source>
        <translation>口令须为 4–16 个字符。</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="295"/>
        <source>Allow at least one way in: the browser, Pelorin, or both.</source>
        <translation>请至少允许一种访问方式：浏览器、Pelorin 或两者。</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="307"/>
        <source>Creating the invite…</source>
        <translation>正在创建邀请…</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="319"/>
        <source>Passcode: %1</source>
        <translation>口令：%1</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="324"/>
        <source>browser: view only</source>
        <translation>浏览器：仅查看</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="327"/>
        <source>browser: view and send</source>
        <translation>浏览器：查看和发送</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="330"/>
        <source>browser: view, send and port control</source>
        <translation>浏览器：查看、发送和端口控制</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="336"/>
        <source>Pelorin: real serial port</source>
        <translation>Pelorin：真实串口</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="337"/>
        <source>Opens in %1</source>
        <translation>可通过 %1 访问</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="350"/>
        <source>Expired — the share admits no new guests.</source>
        <translation>已过期 — 该共享不再接纳新访客。</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="352"/>
        <source>Expires at %1 (in %2)</source>
        <translation>%1 过期（还剩 %2）</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="367"/>
        <source>Waiting for a guest…</source>
        <translation>正在等待访客…</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="368"/>
        <source>%1 connected since %2</source>
        <translation>%1 自 %2 起已连接</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="371"/>
        <source>Watching in a browser: %1</source>
        <translation>正在浏览器中查看：%1</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="383"/>
        <source>%1 · %2 · %3</source>
        <translation>%1 · %2 · %3</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="385"/>
        <source>waiting</source>
        <translation>等待中</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="418"/>
        <source>The port is gone: open it again and share it from the Cloud menu.</source>
        <translation>端口已不存在：请重新打开它，再从“云”菜单共享。</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="447"/>
        <source>Sharing ended: %1</source>
        <translation>共享已结束：%1</translation>
    </message>
    <message>
        <location filename="../../src/console/guest_share_dialog.cpp" line="461"/>
        <source>Could not create the invite: %1</source>
        <translation>无法创建邀请：%1</translation>
    </message>
</context>
<context>
    <name>LiveSyncSources</name>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="59"/>
        <source>RFC 2217 :%1</source>
        <translation>RFC 2217 :%1</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="59"/>
        <source>TCP :%1</source>
        <translation>TCP :%1</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="64"/>
        <source>TCP port %1 unavailable</source>
        <translation>TCP 端口 %1 不可用</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="66"/>
        <source>Not listening</source>
        <translation>未在监听</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="68"/>
        <source>waiting for a client</source>
        <translation>等待客户端</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="75"/>
        <source>%1 connected</source>
        <translation>%1 已连接</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="76"/>
        <source>%1 clients connected</source>
        <translation>%1 个客户端已连接</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="82"/>
        <source>Tools &gt; Bridges… or the ✕ on the pane&apos;s badge to stop</source>
        <translation>用 工具 &gt; 桥接… 或窗格标记上的 ✕ 停止</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="110"/>
        <source>Being watched</source>
        <translation>正被查看</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="111"/>
        <source>Live Console · somebody is watching now</source>
        <translation>实时控制台 · 有人正在查看</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="114"/>
        <source>Live Console · on, nobody watching</source>
        <translation>实时控制台 · 已开启，无人查看</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="116"/>
        <source>Cloud &gt; Live Console to stop</source>
        <translation>用 云 &gt; 实时控制台 停止</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="123"/>
        <source>Live Relay · allowed, nobody connected</source>
        <translation>实时中继 · 已允许，无人连接</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="124"/>
        <location filename="../../src/app/live_sync_sources.cpp" line="129"/>
        <source>Cloud &gt; Live Relay to stop</source>
        <translation>用 云 &gt; 实时中继 停止</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="131"/>
        <source>Remote operator</source>
        <translation>远程操作者</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="132"/>
        <source>Live Relay · a remote operator has one of your ports</source>
        <translation>实时中继 · 一位远程操作者正在使用您的一个端口</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/app/live_sync_sources.cpp" line="134"/>
        <source>Live Relay · %n relay(s) to your own computers</source>
        <translation>
            <numerusform>实时中继 · %n 个到您自己计算机的中继</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="145"/>
        <source>Guest: %1</source>
        <translation>访客：%1</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="150"/>
        <source>Live Share · %1</source>
        <translation>实时共享 · %1</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="153"/>
        <source>expires %1</source>
        <translation>%1 到期</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="156"/>
        <source>waiting for a guest</source>
        <translation>等待访客</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="157"/>
        <source>%1 since %2</source>
        <translation>%1 自 %2 起</translation>
    </message>
    <message>
        <location filename="../../src/app/live_sync_sources.cpp" line="160"/>
        <source>Cloud &gt; Share Port with a Guest… to stop</source>
        <translation>用 云 &gt; 与访客共享端口… 停止</translation>
    </message>
</context>
<context>
    <name>LiveSyncStatus</name>
    <message>
        <location filename="../../src/cloud/live_sync_status.cpp" line="34"/>
        <source>Live Sync</source>
        <translation>实时同步</translation>
    </message>
    <message>
        <location filename="../../src/cloud/live_sync_status.cpp" line="38"/>
        <source>Shared</source>
        <translation>已共享</translation>
    </message>
    <message>
        <location filename="../../src/cloud/live_sync_status.cpp" line="39"/>
        <source>Shared ×%1</source>
        <translation>已共享 ×%1</translation>
    </message>
    <message>
        <location filename="../../src/cloud/live_sync_status.cpp" line="44"/>
        <location filename="../../src/cloud/live_sync_status.cpp" line="48"/>
        <source>In use</source>
        <translation>使用中</translation>
    </message>
    <message>
        <location filename="../../src/cloud/live_sync_status.cpp" line="49"/>
        <source>In use ×%1</source>
        <translation>使用中 ×%1</translation>
    </message>
    <message>
        <location filename="../../src/cloud/live_sync_status.cpp" line="53"/>
        <source>Not listening</source>
        <translation>未在监听</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <location filename="../../src/app/mainwindow_state.cpp" line="232"/>
        <source>Settings cannot be saved to %1: %2</source>
        <translation>无法将设置保存到 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="7"/>
        <location filename="../../src/app/mainwindow_panes.cpp" line="437"/>
        <location filename="../../src/app/mainwindow_panes.cpp" line="553"/>
        <location filename="../../src/app/mainwindow_project.cpp" line="39"/>
        <location filename="../../src/app/mainwindow_project.cpp" line="41"/>
        <location filename="../../src/app/mainwindow_project.cpp" line="87"/>
        <location filename="../../src/app/mainwindow_project.cpp" line="141"/>
        <source>Pelorin</source>
        <translation>Pelorin</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="18"/>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="39"/>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="49"/>
        <source>&amp;Debug</source>
        <translation>调试(&amp;D)</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="55"/>
        <source>&amp;Tools</source>
        <translation>工具(&amp;T)</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="70"/>
        <source>&amp;View</source>
        <translation>视图(&amp;V)</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="72"/>
        <source>Appearance</source>
        <translation>外观</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="78"/>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="97"/>
        <source>&amp;Connection</source>
        <translation>连接(&amp;C)</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="116"/>
        <source>Cl&amp;oud</source>
        <translation>云(&amp;O)</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="145"/>
        <source>Main Toolbar</source>
        <translation>主工具栏</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="166"/>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="167"/>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="170"/>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="173"/>
        <source>Save Path...</source>
        <translation>保存路径...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="176"/>
        <source>Toolbox...</source>
        <translation>工具箱...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="179"/>
        <source>ASCII Code...</source>
        <translation>ASCII 码表...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="182"/>
        <source>Modbus Request Builder...</source>
        <translation>Modbus 请求生成器...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="185"/>
        <source>Bridges...</source>
        <translation>桥接...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="186"/>
        <source>Forward data between two ports (network to serial gateway)</source>
        <translation>在两个端口之间转发数据（网络转串口网关）</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="189"/>
        <source>Auto Reply...</source>
        <translation>自动应答...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="190"/>
        <source>Answer matching received data automatically, so VYN can stand in for a device</source>
        <translation>自动应答匹配的接收数据，让 VYN 代替设备</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="194"/>
        <source>Plot</source>
        <translation>绘图</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="195"/>
        <source>Draw the numbers the focused port receives as a live waveform</source>
        <translation>将焦点端口收到的数字绘制成实时波形</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="198"/>
        <source>Command Library...</source>
        <translation>命令库...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="199"/>
        <source>Keep the commands you send every day as buttons, and build sequences that send, wait and check the replies</source>
        <translation>将每天发送的命令保存为按钮，并建立发送、等待和检查应答的序列</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="202"/>
        <source>Scripts...</source>
        <translation>脚本...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="203"/>
        <source>Automate a debugging or test flow with Lua scripts that send, wait, check and loop</source>
        <translation>用 Lua 脚本自动完成调试或测试流程：发送、等待、检查和循环</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="206"/>
        <source>Frame Templates...</source>
        <translation>帧模板...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="207"/>
        <source>Describe your own protocol&apos;s frames and fields so Protocol Decode can read them</source>
        <translation>描述您自己协议的帧和字段，以便协议解码读取它们</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="211"/>
        <source>Protocol Decode Panel</source>
        <translation>协议解码面板</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="212"/>
        <source>Show or hide the focused connection&apos;s decoded frames under its receive view</source>
        <translation>在焦点连接的接收视图下方显示或隐藏其解码后的帧</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="215"/>
        <source>Send File...</source>
        <translation>发送文件...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="216"/>
        <source>Send a file to the device with XMODEM or YMODEM</source>
        <translation>用 XMODEM 或 YMODEM 向设备发送文件</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="217"/>
        <source>Ctrl+Shift+S</source>
        <translation>Ctrl+Shift+S</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="220"/>
        <source>Receive File...</source>
        <translation>接收文件...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="221"/>
        <source>Receive a file from the device with XMODEM or YMODEM</source>
        <translation>用 XMODEM 或 YMODEM 从设备接收文件</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="222"/>
        <source>Ctrl+Shift+R</source>
        <translation>Ctrl+Shift+R</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="226"/>
        <source>Cancel Transfer</source>
        <translation>取消传输</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="229"/>
        <source>Homepage</source>
        <translation>主页</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="232"/>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="235"/>
        <source>Check for Updates...</source>
        <translation>检查更新...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="238"/>
        <source>Export Diagnostic Pack...</source>
        <translation>导出诊断包...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="239"/>
        <source>Collect the version, system, serial port list, project and recent data into one .zip to send to support</source>
        <translation>将版本、系统、串口列表、工程和最近的数据收集到一个 .zip 中，发送给技术支持</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="243"/>
        <source>New...</source>
        <translation>新建...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="246"/>
        <source>Save Settings As...</source>
        <translation>设置另存为...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="247"/>
        <source>Save current settings as new file</source>
        <translation>将当前设置保存为新文件</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="251"/>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="252"/>
        <source>F5</source>
        <translation>F5</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="256"/>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="257"/>
        <source>F7</source>
        <translation>F7</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="262"/>
        <source>Horizontal</source>
        <translation>水平排列</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="266"/>
        <source>Vertical</source>
        <translation>垂直排列</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="270"/>
        <source>Grid</source>
        <translation>网格</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="274"/>
        <source>Custom</source>
        <translation>自定义</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="278"/>
        <source>Tabs</source>
        <translation>标签页</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="282"/>
        <source>Add Port</source>
        <translation>添加端口</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="286"/>
        <source>Clear All Displays</source>
        <translation>清空所有显示</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="287"/>
        <source>Ctrl+L</source>
        <translation>Ctrl+L</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="291"/>
        <source>Remove Port</source>
        <translation>删除端口</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="296"/>
        <location filename="../../src/app/mainwindow.cpp" line="129"/>
        <source>Close Quick Settings</source>
        <translation>关闭快速设置</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="300"/>
        <source>Always On Top</source>
        <translation>窗口置顶</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="304"/>
        <source>Settings...</source>
        <translation>设置...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="308"/>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="309"/>
        <source>F6</source>
        <translation>F6</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="314"/>
        <source>Log Recording</source>
        <translation>日志记录</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="315"/>
        <source>Record all port messages as log files</source>
        <translation>将所有端口的消息记录为日志文件</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="318"/>
        <source>View Current Data Log</source>
        <translation>查看当前数据日志</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="321"/>
        <source>Open Log Folder</source>
        <translation>打开日志文件夹</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="324"/>
        <source>Export Session...</source>
        <translation>导出会话...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="325"/>
        <source>Save what the focused port, or every port, sent and received this session as CSV, JSON Lines or text</source>
        <translation>将焦点端口或所有端口本次会话收发的数据保存为 CSV、JSON Lines 或文本</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="328"/>
        <source>Export Sequence Report...</source>
        <translation>导出序列报告...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="329"/>
        <source>Save the results of the focused port&apos;s recent sequence runs</source>
        <translation>保存焦点端口最近几次序列运行的结果</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="333"/>
        <location filename="../../src/app/mainwindow_replay.cpp" line="309"/>
        <source>Record Session...</source>
        <translation>录制会话...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="334"/>
        <source>Record every port&apos;s traffic to a .vynlog file you can replay later</source>
        <translation>将每个端口的通信录制到 .vynlog 文件，以便日后回放</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="337"/>
        <location filename="../../src/app/mainwindow_replay.cpp" line="340"/>
        <source>Add Bookmark</source>
        <translation>添加书签</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="338"/>
        <source>Mark this moment; the bookmark goes into the recording and the session record</source>
        <translation>标记此刻；书签会写入录制文件和会话记录</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="339"/>
        <source>F9</source>
        <translation>F9</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="342"/>
        <source>Open Recording...</source>
        <translation>打开录制文件...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="343"/>
        <source>Replay a .vynlog recording or a JSON Lines session export</source>
        <translation>回放 .vynlog 录制文件或 JSON Lines 会话导出</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="346"/>
        <location filename="../../src/app/mainwindow_replay.cpp" line="439"/>
        <source>Replay This Session</source>
        <translation>回放本次会话</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="347"/>
        <source>Replay what VYN holds from this session, without saving it first</source>
        <translation>回放 VYN 保存的本次会话数据，无需先保存</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="350"/>
        <source>Clear All Send Histories</source>
        <translation>清空所有发送历史</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="354"/>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="358"/>
        <source>System</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="362"/>
        <source>Light</source>
        <translation>浅色</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="366"/>
        <source>Dark</source>
        <translation>深色</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="370"/>
        <source>Chinese</source>
        <translation>中文</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="373"/>
        <source>New Connection</source>
        <translation>新建连接</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="376"/>
        <source>Resize for App Store</source>
        <translation>调整为应用商店尺寸</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="380"/>
        <source>Save Settings...</source>
        <translation>保存设置...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="381"/>
        <source>Save current config</source>
        <translation>保存当前配置</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="382"/>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="386"/>
        <source>Live Console</source>
        <translation>实时控制台</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="387"/>
        <location filename="../../src/app/mainwindow.ui" line="388"/>
        <source>Let a signed-in browser on the Kelvane web site view this device&apos;s ports live and send to them. Data is uploaded only while someone is watching and counts toward your monthly traffic quota.</source>
        <translation>让在 Kelvane 网站上登录的浏览器实时查看此设备的端口并向其发送数据。只有在有人查看时才上传数据，并计入您的每月流量配额。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="392"/>
        <source>Allow Remote Send</source>
        <translation>允许远程发送</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="393"/>
        <location filename="../../src/app/mainwindow.ui" line="394"/>
        <source>Permit the Live Console to write to this device&apos;s ports. Off means the console is view-only.</source>
        <translation>允许实时控制台向此设备的端口写入数据。关闭时控制台只能查看。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="398"/>
        <source>Allow Remote Port Control</source>
        <translation>允许远程端口控制</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="399"/>
        <location filename="../../src/app/mainwindow.ui" line="400"/>
        <source>Permit the Live Console to open, close and reconfigure this device&apos;s ports remotely. Independent of Allow Remote Send.</source>
        <translation>允许实时控制台远程打开、关闭和重新配置此设备的端口。与“允许远程发送”相互独立。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="404"/>
        <location filename="../../src/app/mainwindow_console.cpp" line="180"/>
        <source>Live Relay</source>
        <translation>实时中继</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="405"/>
        <location filename="../../src/app/mainwindow.ui" line="406"/>
        <source>Permit a remote copy of Pelorin to use this computer&apos;s serial port as if it were its own. Independent of the two consents above, and stronger than both.</source>
        <translation>允许远程的 Pelorin 像使用自己的串口一样使用此计算机的串口。与上面两项授权相互独立，且权限比两者都大。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="409"/>
        <source>Share Port with a Guest…</source>
        <translation>与访客共享端口…</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="410"/>
        <location filename="../../src/app/mainwindow.ui" line="411"/>
        <source>Mint a time-limited invite code that lets a colleague without an account use the focused serial port through Live Relay. Independent of Live Relay; you can stop it at any time.</source>
        <translation>生成一个限时邀请码，让没有账户的同事通过实时中继使用焦点串口。与实时中继相互独立；您可以随时停止。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="414"/>
        <source>Manage Guest Shares…</source>
        <translation>管理访客共享…</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="415"/>
        <location filename="../../src/app/mainwindow.ui" line="416"/>
        <source>See every invite code live on any computer signed in to this account, and who is on each; stop any of them here.</source>
        <translation>查看登录此账户的任何计算机上所有有效的邀请码及其使用者；可在此停止其中任何一个。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="419"/>
        <source>Remote Serial Port to Local TCP Server…</source>
        <translation>远程串口转本地 TCP 服务器…</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="420"/>
        <location filename="../../src/app/mainwindow.ui" line="421"/>
        <source>Open a TCP port on this computer for the focused Remote Serial port (RFC 2217 or Live Relay), so other programs or a virtual COM driver can use the remote serial port.</source>
        <translation>在此计算机上为焦点远程串口（RFC 2217 或实时中继）打开一个 TCP 端口，让其他程序或虚拟 COM 驱动使用该远程串口。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="424"/>
        <source>Open Settings...</source>
        <translation>打开设置...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="428"/>
        <source>Auto Restore Last Connection</source>
        <translation>自动恢复上次连接</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="429"/>
        <source>Restore the connection that was open at last exit</source>
        <translation>恢复上次退出时打开的连接</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="433"/>
        <source>Auto Reconnect</source>
        <translation>自动重连</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="434"/>
        <source>Automatically reconnect after a serial unplug or TCP connection loss</source>
        <translation>串口拔出或 TCP 连接断开后自动重新连接</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="437"/>
        <source>Sign In...</source>
        <translation>登录...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="440"/>
        <location filename="../../src/app/mainwindow_account.cpp" line="219"/>
        <location filename="../../src/app/mainwindow_account.cpp" line="260"/>
        <source>My Account</source>
        <translation>我的账户</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="443"/>
        <source>Sync Now</source>
        <translation>立即同步</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="444"/>
        <source>Sync app settings with your account now</source>
        <translation>立即与您的账户同步应用设置</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="447"/>
        <source>Sync Settings...</source>
        <translation>同步设置...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="448"/>
        <source>Choose what app settings to sync with your account and how often</source>
        <translation>选择要与账户同步的应用设置及同步频率</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="451"/>
        <source>Sign Out</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="454"/>
        <source>Device Name...</source>
        <translation>设备名称...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="455"/>
        <source>Choose the name this computer shows in your account, Live Console and Live Share</source>
        <translation>选择此计算机在您的账户、实时控制台和实时共享中显示的名称</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="458"/>
        <source>Delete Account...</source>
        <translation>注销账户...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="459"/>
        <source>Delete your Kelvane account on the Kelvane web site.</source>
        <translation>在 Kelvane 网站上注销您的 Kelvane 账户。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="462"/>
        <source>Privacy and Online Features...</source>
        <translation>隐私与在线功能...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.ui" line="463"/>
        <source>Choose whether Pelorin may connect to the Kelvane web service.</source>
        <translation>选择 Pelorin 是否可以连接 Kelvane 网络服务。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.cpp" line="130"/>
        <source>Open Quick Settings</source>
        <translation>打开快速设置</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow.cpp" line="348"/>
        <source>The application is closing.</source>
        <translation>应用程序正在关闭。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_form.cpp" line="236"/>
        <source>%1.%2</source>
        <translation>%1.%2</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_form.cpp" line="241"/>
        <source>About Pelorin</source>
        <translation>关于 Pelorin</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_form.cpp" line="246"/>
        <source>Version:</source>
        <translation>版本：</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_form.cpp" line="246"/>
        <source>CID:</source>
        <translation>CID：</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_form.cpp" line="247"/>
        <source>&lt;h4&gt;Provide fully customized software solutions.&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;提供全面定制的软件解决方案。&lt;/h4&gt;</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_form.cpp" line="250"/>
        <source>Pelorin runs user scripts on Lua 5.4 (MIT License).</source>
        <translation>Pelorin 使用 Lua 5.4（MIT 许可证）运行用户脚本。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_launchers.cpp" line="106"/>
        <source>Note: this port appends a checksum on send; the Modbus frame already includes one.</source>
        <translation>注意：此端口发送时会追加校验和；Modbus 帧已包含校验和。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="32"/>
        <location filename="../../src/app/mainwindow_launchers.cpp" line="122"/>
        <location filename="../../src/app/mainwindow_panes.cpp" line="109"/>
        <source>(not configured)</source>
        <translation>（未配置）</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="32"/>
        <location filename="../../src/app/mainwindow_launchers.cpp" line="122"/>
        <location filename="../../src/app/mainwindow_panes.cpp" line="109"/>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="99"/>
        <source>(unnamed)</source>
        <translation>（未命名）</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="104"/>
        <source>Bridge removed: %1</source>
        <translation>已移除桥接：%1</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="136"/>
        <source>1 saved bridge was restored switched off: enable it in Tools &gt; Bridges.</source>
        <translation>已恢复 1 个保存的桥接，处于关闭状态：请在 工具 &gt; 桥接 中启用。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="137"/>
        <source>%1 saved bridges were restored switched off: enable them in Tools &gt; Bridges.</source>
        <translation>已恢复 %1 个保存的桥接，处于关闭状态：请在 工具 &gt; 桥接 中启用。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="143"/>
        <source>1 saved bridge waits for its ports: add the connections it names and it appears in Tools &gt; Bridges, not enabled.</source>
        <translation>1 个保存的桥接正在等待其端口：添加它所指定的连接后，它会出现在 工具 &gt; 桥接 中，处于未启用状态。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="145"/>
        <source>%1 saved bridges wait for their ports: add the connections they name and they appear in Tools &gt; Bridges, not enabled.</source>
        <translation>%1 个保存的桥接正在等待其端口：添加它们所指定的连接后，它们会出现在 工具 &gt; 桥接 中，处于未启用状态。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="174"/>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="203"/>
        <source>RFC 2217 Server</source>
        <translation>RFC 2217 服务器</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="175"/>
        <source>Select and configure a serial port first: only a real serial port can be shared this way.</source>
        <translation>请先选择并配置一个串口：只有真实的串口才能以这种方式共享。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="188"/>
        <source>RFC 2217 Server :%1</source>
        <translation>RFC 2217 服务器 :%1</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="223"/>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="245"/>
        <source>Local TCP Server</source>
        <translation>本地 TCP 服务器</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="224"/>
        <source>Focus a port whose type is Remote Serial (RFC 2217) or Remote Serial (Live Relay) first. To share a local serial port, use RFC 2217 Server instead.</source>
        <translation>请先选中类型为“远程串口 (RFC 2217)”或“远程串口（实时中继）”的端口。要共享本地串口，请改用 RFC 2217 服务器。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="233"/>
        <source>remote serial port</source>
        <translation>远程串口</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="242"/>
        <source>Remote Serial Local Server :%1</source>
        <translation>远程串口本地服务器 :%1</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="251"/>
        <source>%1 is now served as RFC 2217 on TCP port %2 of this computer.</source>
        <translation>%1 现已通过本机的 TCP 端口 %2 以 RFC 2217 方式提供。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="254"/>
        <source>%1 is now served as raw TCP on TCP port %2 of this computer.</source>
        <translation>%1 现已通过本机的 TCP 端口 %2 以原始 TCP 方式提供。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_bridges.cpp" line="258"/>
        <source>Connect %1 to start passing bytes.</source>
        <translation>连接 %1 后即开始传递数据。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_launchers.cpp" line="150"/>
        <location filename="../../src/app/mainwindow_launchers.cpp" line="158"/>
        <source>File Transfer</source>
        <translation>文件传输</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_panes.cpp" line="116"/>
        <source>Connection</source>
        <translation>连接</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_panes.cpp" line="324"/>
        <source>Set Port Number Per Column</source>
        <translation>设置每列端口数</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_panes.cpp" line="325"/>
        <source>Port Number Per Column:</source>
        <translation>每列端口数：</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_panes.cpp" line="438"/>
        <location filename="../../src/app/mainwindow_panes.cpp" line="442"/>
        <source>Serial Port %1 OPEN FAILED</source>
        <translation>串口 %1 打开失败</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_panes.cpp" line="516"/>
        <source>Port Number = %1</source>
        <translation>端口数 = %1</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_panes.cpp" line="554"/>
        <source>The connection that is open when you exit will be re-opened on the next launch.</source>
        <translation>退出时打开的连接将在下次启动时重新打开。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_panes.cpp" line="565"/>
        <source>Clear the send history of every port, including 1 archived entry?</source>
        <translation>要清空每个端口的发送历史（包括 1 条归档记录）吗？</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_panes.cpp" line="566"/>
        <source>Clear the send history of every port, including %1 archived entries?</source>
        <translation>要清空每个端口的发送历史（包括 %1 条归档记录）吗？</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_panes.cpp" line="568"/>
        <source>Clear Send History</source>
        <translation>清空发送历史</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_tools.cpp" line="110"/>
        <source>Note: this port appends a checksum on send; the inserted frame already includes its CRC.</source>
        <translation>注意：此端口发送时会追加校验和；插入的帧已包含其 CRC。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_update.cpp" line="28"/>
        <source>Check for Updates</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_update.cpp" line="40"/>
        <source>Checking for updates...</source>
        <translation>正在检查更新...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_update.cpp" line="73"/>
        <source>You are running the latest version (%1).</source>
        <translation>您正在使用最新版本 (%1)。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_update.cpp" line="84"/>
        <source>Version %1 is available (Help &gt; Check for Updates...)</source>
        <translation>有新版本 %1 可用（帮助 &gt; 检查更新...）</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_update.cpp" line="91"/>
        <source>Version %1 is available. You are running %2.</source>
        <translation>有新版本 %1 可用。您正在使用 %2。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_update.cpp" line="92"/>
        <source>Open the download page?</source>
        <translation>打开下载页面？</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_update.cpp" line="93"/>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_update.cpp" line="94"/>
        <source>Later</source>
        <translation>以后再说</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_update.cpp" line="105"/>
        <source>The server did not report a version for this platform. Please try again later.</source>
        <translation>服务器没有报告此平台的版本。请稍后重试。</translation>
    </message>
    <message>
        <location filename="../../src/app/send_history_export.cpp" line="21"/>
        <source>Export Send History</source>
        <translation>导出发送历史</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export.cpp" line="148"/>
        <source>CSV files (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export.cpp" line="151"/>
        <source>JSON Lines files (*.jsonl)</source>
        <translation>JSON Lines 文件 (*.jsonl)</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export.cpp" line="154"/>
        <location filename="../../src/app/mainwindow_export.cpp" line="208"/>
        <location filename="../../src/app/send_history_export.cpp" line="25"/>
        <source>Text files (*.txt)</source>
        <translation>文本文件 (*.txt)</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export.cpp" line="162"/>
        <location filename="../../src/app/mainwindow_export.cpp" line="176"/>
        <source>Export Session</source>
        <translation>导出会话</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/app/mainwindow_export.cpp" line="171"/>
        <source>Exported %n record(s) to %1.</source>
        <translation>
            <numerusform>已导出 %n 条记录到 %1。</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export.cpp" line="177"/>
        <location filename="../../src/app/mainwindow_export.cpp" line="236"/>
        <location filename="../../src/app/mainwindow_export_pack.cpp" line="455"/>
        <location filename="../../src/app/send_history_export.cpp" line="37"/>
        <source>Could not save %1: %2</source>
        <translation>无法保存 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export.cpp" line="191"/>
        <source>There is no port to export.</source>
        <translation>没有可导出的端口。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export.cpp" line="205"/>
        <source>The focused port has not run a sequence this session.</source>
        <translation>当前端口本次会话尚未运行过序列。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export.cpp" line="209"/>
        <source>JSON files (*.json)</source>
        <translation>JSON 文件 (*.json)</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export.cpp" line="214"/>
        <location filename="../../src/app/mainwindow_export.cpp" line="235"/>
        <source>Export Sequence Report</source>
        <translation>导出序列报告</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export.cpp" line="229"/>
        <source>Saved %1.</source>
        <translation>已保存 %1。</translation>
    </message>
    <message>
        <location filename="../../src/app/send_history_export.cpp" line="43"/>
        <source>Saved 1 archived entry to %1.</source>
        <translation>已将 1 条归档记录保存到 %1。</translation>
    </message>
    <message>
        <location filename="../../src/app/send_history_export.cpp" line="45"/>
        <source>Saved %1 archived entries to %2.</source>
        <translation>已将 %1 条归档记录保存到 %2。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_livesync.cpp" line="81"/>
        <source>Live Sync — %1</source>
        <translation>实时同步 — %1</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_livesync.cpp" line="82"/>
        <source>Live Sync — nothing shared right now</source>
        <translation>实时同步 — 当前没有共享任何内容</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_livesync.cpp" line="83"/>
        <source>Click to share this machine&apos;s ports</source>
        <translation>单击以共享本机的端口</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_livesync.cpp" line="97"/>
        <location filename="../../src/app/mainwindow_status.cpp" line="72"/>
        <source>Live Sync</source>
        <translation>实时同步</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_livesync.cpp" line="97"/>
        <source>Shared</source>
        <translation>已共享</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_livesync.cpp" line="97"/>
        <source>In use</source>
        <translation>使用中</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_livesync.cpp" line="97"/>
        <source>Not listening</source>
        <translation>未在监听</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_library.cpp" line="90"/>
        <location filename="../../src/app/mainwindow_library.cpp" line="97"/>
        <source>Command Panel</source>
        <translation>命令面板</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_library.cpp" line="98"/>
        <source>Show the command buttons and sequences beside the connections</source>
        <translation>在连接旁显示命令按钮和序列</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_library.cpp" line="193"/>
        <source>These command shortcuts are already in use and were not assigned: %1</source>
        <translation>以下命令快捷键已被占用，未分配：%1</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_library.cpp" line="255"/>
        <source>there is no command &quot;%1&quot; in the command library</source>
        <translation>命令库中没有命令“%1”</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_library.cpp" line="257"/>
        <source>&quot;%1&quot; is in more than one group: write it as &quot;Group/%1&quot;</source>
        <translation>“%1”位于多个分组中：请写成“分组/%1”</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_library.cpp" line="270"/>
        <source>Run Sequence</source>
        <translation>运行序列</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_library.cpp" line="271"/>
        <source>&quot;%1&quot; did not start: %2</source>
        <translation>“%1”未能启动：%2</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="128"/>
        <source>You signed out.</source>
        <translation>您已退出登录。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="148"/>
        <source>Device Name</source>
        <translation>设备名称</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="150"/>
        <source>The name this computer shows in your account, Live Console and Live Share. Leave it empty to use %1.</source>
        <translation>此电脑在您的账户、实时控制台和实时共享中显示的名称。留空则使用 %1。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="173"/>
        <source>Device name saved.</source>
        <translation>设备名称已保存。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="197"/>
        <source>Sign in has expired.</source>
        <translation>登录已过期。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="211"/>
        <source>Device binding failed.</source>
        <translation>设备绑定失败。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="221"/>
        <source>Request failed.</source>
        <translation>请求失败。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="238"/>
        <source>Cloud traffic:</source>
        <translation>云流量：</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="238"/>
        <source>Loading…</source>
        <translation>正在加载…</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="245"/>
        <source>Monitor this month:</source>
        <translation>本月监视：</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="246"/>
        <source>Send this month:</source>
        <translation>本月发送：</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="247"/>
        <source>Top-up balance:</source>
        <translation>充值余额：</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="251"/>
        <source>Email:</source>
        <translation>邮箱：</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="252"/>
        <source>Username:</source>
        <translation>用户名：</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="253"/>
        <source>Status:</source>
        <translation>状态：</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="254"/>
        <source>Confirmed</source>
        <translation>已确认</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="255"/>
        <source>Pending review</source>
        <translation>等待审核</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="264"/>
        <source>Top Up Traffic</source>
        <translation>充值流量</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="278"/>
        <location filename="../../src/app/mainwindow_account_menus.cpp" line="100"/>
        <source>Not signed in</source>
        <translation>未登录</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account.cpp" line="279"/>
        <source>Click for recent messages</source>
        <translation>点击查看最近消息</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account_menus.cpp" line="109"/>
        <source>Recent messages</source>
        <translation>最近消息</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account_menus.cpp" line="113"/>
        <source>No messages yet</source>
        <translation>暂无消息</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account_menus.cpp" line="125"/>
        <source>Clear Message History</source>
        <translation>清除消息记录</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account_menus.cpp" line="163"/>
        <source>RFC 2217 Server...</source>
        <translation>RFC 2217 服务器...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_account_menus.cpp" line="168"/>
        <source>Live Share...</source>
        <translation>实时共享...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_sync.cpp" line="45"/>
        <source>Cloud settings changed; use Sync Now to resolve.</source>
        <translation>云端设置已更改；请使用“立即同步”解决。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_online.cpp" line="85"/>
        <source>Delete Account</source>
        <translation>删除账户</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_online.cpp" line="86"/>
        <source>Could not open the browser. Visit %1 to delete your account.</source>
        <translation>无法打开浏览器。请访问 %1 删除您的账户。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_online.cpp" line="89"/>
        <source>Opened the account deletion page in your browser.</source>
        <translation>已在浏览器中打开账户删除页面。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_online.cpp" line="138"/>
        <source>Syncing...</source>
        <translation>正在同步...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_online.cpp" line="157"/>
        <location filename="../../src/app/mainwindow_online.cpp" line="166"/>
        <location filename="../../src/app/mainwindow_sync.cpp" line="66"/>
        <location filename="../../src/app/mainwindow_sync.cpp" line="117"/>
        <source>Sync Settings</source>
        <translation>同步设置</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_online.cpp" line="157"/>
        <source>Cloud settings are not compatible.</source>
        <translation>云端设置不兼容。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_online.cpp" line="162"/>
        <source>Sync failed.</source>
        <translation>同步失败。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_online.cpp" line="179"/>
        <source>Account</source>
        <translation>账户</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_online.cpp" line="189"/>
        <source>A remote operator is using this port (Cloud &gt; Live Relay to stop).</source>
        <translation>一位远程操作者正在使用此端口（用 云 &gt; 实时中继 停止）。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_online.cpp" line="190"/>
        <source>Guest %1 is using this port (Cloud &gt; Share Port with a Guest… to stop).</source>
        <translation>访客 %1 正在使用此端口（用 云 &gt; 与访客共享端口… 停止）。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_online.cpp" line="198"/>
        <source>Live Relay ended: %1</source>
        <translation>实时中继已结束：%1</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_online.cpp" line="204"/>
        <source>Another running copy of Pelorin is using this computer&apos;s device identity — usually a second copy on this computer, or a copy of this system on another machine. The two take each other&apos;s remote commands, so Live Console and Live Relay actions fail at random. Close one of them.</source>
        <translation>另一个正在运行的 Pelorin 副本正在使用这台计算机的设备标识 — 通常是这台计算机上的第二个副本，或另一台机器上这个系统的副本。二者会接收彼此的远程命令，因此实时控制台和实时中继的操作会随机失败。请关闭其中一个。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_online.cpp" line="222"/>
        <source>Online features were turned off.</source>
        <translation>在线功能已关闭。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_online.cpp" line="241"/>
        <source>Online features are off. Pelorin keeps working offline.</source>
        <translation>在线功能已关闭。Pelorin 将继续离线工作。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_sync.cpp" line="68"/>
        <source>Sync send history</source>
        <translation>同步发送历史</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_sync.cpp" line="72"/>
        <source>Sync automatically</source>
        <translation>自动同步</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_sync.cpp" line="79"/>
        <source> min</source>
        <translation> 分钟</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_sync.cpp" line="81"/>
        <source>Auto sync interval</source>
        <translation>自动同步间隔</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_sync.cpp" line="98"/>
        <source>Settings synced</source>
        <translation>设置已同步</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_sync.cpp" line="118"/>
        <source>Cloud settings are different from this computer.</source>
        <translation>云端设置与此电脑不同。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_sync.cpp" line="119"/>
        <source>Choose which settings to keep for this manual sync.</source>
        <translation>请选择本次手动同步要保留的设置。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_sync.cpp" line="120"/>
        <source>Use Cloud</source>
        <translation>使用云端</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_sync.cpp" line="121"/>
        <source>Keep Local</source>
        <translation>保留本地</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_sync.cpp" line="122"/>
        <source>Merge Lists</source>
        <translation>合并列表</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_sync.cpp" line="143"/>
        <source>Cloud settings applied</source>
        <translation>已应用云端设置</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_sync.cpp" line="165"/>
        <source>Not synced yet</source>
        <translation>尚未同步</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_sync.cpp" line="166"/>
        <source>Last synced: %1</source>
        <translation>上次同步：%1</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_settings.cpp" line="89"/>
        <source>The connection did not open.</source>
        <translation>连接未能打开。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_console.cpp" line="116"/>
        <location filename="../../src/app/mainwindow_console.cpp" line="135"/>
        <source>Share Port with a Guest</source>
        <translation>与访客共享端口</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_console.cpp" line="117"/>
        <source>Sharing needs Live Console switched on. Switch it on now?</source>
        <translation>共享需要打开实时控制台。现在打开吗？</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_console.cpp" line="136"/>
        <source>Open a serial port connection first: only an open serial port can be shared.</source>
        <translation>请先打开串口连接：只有已打开的串口才能共享。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_console.cpp" line="176"/>
        <source>remote send</source>
        <translation>远程发送</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_console.cpp" line="178"/>
        <source>remote port control</source>
        <translation>远程端口控制</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_console.cpp" line="185"/>
        <source>%1 and %2</source>
        <translation>%1和%2</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_console.cpp" line="190"/>
        <source>Live Console is on again (Cloud menu to change).</source>
        <translation>实时控制台已重新打开（可在“云”菜单中更改）。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_console.cpp" line="192"/>
        <source>Live Console is on again, with %1 allowed (Cloud menu to change).</source>
        <translation>实时控制台已重新打开，并允许%1（可在“云”菜单中更改）。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_console.cpp" line="194"/>
        <source>Allowed again: %1; Live Console stays off (Cloud menu to change).</source>
        <translation>已重新允许：%1；实时控制台保持关闭（可在“云”菜单中更改）。</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/app/mainwindow_replay.cpp" line="183"/>
        <source>%n port(s)</source>
        <translation>
            <numerusform>%n 个端口</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="184"/>
        <source>%1 since %2</source>
        <translation>自 %2 起共 %1</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="213"/>
        <location filename="../../src/app/mainwindow_replay.cpp" line="223"/>
        <location filename="../../src/app/mainwindow_replay.cpp" line="260"/>
        <source>Record Session</source>
        <translation>录制会话</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="214"/>
        <source>Could not remove %1, part of the earlier recording (another program may have it open). The recording was not started.</source>
        <translation>无法删除 %1（先前录制的一部分，可能有其他程序正打开它）。录制未开始。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="224"/>
        <source>Could not start recording: %1</source>
        <translation>无法开始录制：%1</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="235"/>
        <source>Recording to %1.</source>
        <translation>正在录制到 %1。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="249"/>
        <source>Recording saved: %1 (%2).</source>
        <translation>录制已保存：%1（%2）。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="258"/>
        <source>Recording stopped: %1</source>
        <translation>录制已停止：%1</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="276"/>
        <source>Bookmark %1</source>
        <translation>书签 %1</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="297"/>
        <source>Bookmark %1 added at %2.</source>
        <translation>已在 %2 添加%1。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="309"/>
        <location filename="../../src/app/mainwindow_replay.cpp" line="339"/>
        <source>Stop Recording</source>
        <translation>停止录制</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="326"/>
        <source>● REC %1 · %2</source>
        <translation>● 录制 %1 · %2</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="328"/>
        <source>Recording to %1</source>
        <translation>正在录制到 %1</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export_pack.cpp" line="415"/>
        <location filename="../../src/app/mainwindow_export_pack.cpp" line="438"/>
        <location filename="../../src/app/mainwindow_export_pack.cpp" line="454"/>
        <source>Export Diagnostic Pack</source>
        <translation>导出诊断包</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export_pack.cpp" line="416"/>
        <source>Zip archives (*.zip)</source>
        <translation>Zip 压缩包 (*.zip)</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export_pack.cpp" line="421"/>
        <source>Collecting diagnostic data...</source>
        <translation>正在收集诊断数据...</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export_pack.cpp" line="421"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export_pack.cpp" line="439"/>
        <source>Saved %1 (%2).</source>
        <translation>已保存 %1（%2）。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_export_pack.cpp" line="440"/>
        <location filename="../../src/app/mainwindow_replay.cpp" line="341"/>
        <source>Show in Folder</source>
        <translation>在文件夹中显示</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="342"/>
        <source>Replay This Recording</source>
        <translation>回放此录制</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="424"/>
        <location filename="../../src/app/mainwindow_replay.cpp" line="432"/>
        <source>Open Recording</source>
        <translation>打开录制</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="425"/>
        <source>Recordings and session exports (*.vynlog *.jsonl);;All files (*)</source>
        <translation>录制与会话导出 (*.vynlog *.jsonl);;所有文件 (*)</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="459"/>
        <source>VYN holds nothing from this session to replay yet.</source>
        <translation>VYN 尚未保存本次会话中可回放的内容。</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="470"/>
        <location filename="../../src/app/mainwindow_replay.cpp" line="493"/>
        <source>Could not write a temporary file: %1</source>
        <translation>无法写入临时文件：%1</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_replay.cpp" line="503"/>
        <source>This Session (%1)</source>
        <translation>本次会话（%1）</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_project.cpp" line="21"/>
        <source>Pelorin files (*.vyn)</source>
        <translation>Pelorin 文件 (*.vyn)</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_project.cpp" line="41"/>
        <source>%1[*] - %2</source>
        <translation>%1[*] - %2</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_project.cpp" line="50"/>
        <source>Saving FAILED</source>
        <translation>保存失败</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_project.cpp" line="56"/>
        <source>File saved</source>
        <translation>文件已保存</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_project.cpp" line="71"/>
        <source>Save Pelorin</source>
        <translation>保存 Pelorin</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_project.cpp" line="88"/>
        <source>The document has been modified.
Do you want to save your changes?</source>
        <translation>文档已被修改。
是否保存更改？</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_project.cpp" line="88"/>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 已存在。
是否替换？</translation>
    </message>
    <message>
        <location filename="../../src/app/mainwindow_project.cpp" line="155"/>
        <source>Open Pelorin</source>
        <translation>打开 Pelorin</translation>
    </message>
    <message>
        <location filename="../../src/settings/vyn_document.cpp" line="197"/>
        <source>Saving...</source>
        <translation>正在保存...</translation>
    </message>
    <message>
        <location filename="../../src/settings/vyn_document.cpp" line="391"/>
        <source>%1 is not a Pelorin project file.</source>
        <translation>%1 不是 Pelorin 项目文件。</translation>
    </message>
    <message>
        <location filename="../../src/settings/vyn_document.cpp" line="546"/>
        <source>Bridges switched off: %1. Turn them on in Tools &gt; Bridges.</source>
        <translation>已关闭的桥接：%1 个。请在 工具 &gt; 桥接 中开启。</translation>
    </message>
</context>
<context>
    <name>ManageGuestSharesDialog</name>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="27"/>
        <source>%1 (browser)</source>
        <translation>%1（浏览器）</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="28"/>
        <source>waiting</source>
        <translation>等待中</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="40"/>
        <source>too many wrong passcodes</source>
        <translation>错误口令次数过多</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="42"/>
        <source>the computer restarted</source>
        <translation>该计算机已重启</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="43"/>
        <source>%1: the share ended (%2).</source>
        <translation>%1：共享已结束（%2）。</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="51"/>
        <source>Manage Guest Shares</source>
        <translation>管理访客共享</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="56"/>
        <source>Every invite live on any of your computers, and who is on each. Stopping one ends its session too. Invites are created on the computer that owns the port: Cloud &gt; Share Port with a Guest…</source>
        <translation>这里列出您所有计算机上仍有效的邀请，以及每个邀请上连接的人。停止某个邀请也会结束其会话。邀请需在拥有该端口的计算机上创建：云 &gt; 与访客共享端口…</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="67"/>
        <source>Device / Port</source>
        <translation>设备 / 端口</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="67"/>
        <source>Code</source>
        <translation>邀请码</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="67"/>
        <source>Guest</source>
        <translation>访客</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="67"/>
        <source>Expires</source>
        <translation>到期时间</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="87"/>
        <source>Copy Code</source>
        <translation>复制邀请码</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="89"/>
        <source>Stop Sharing</source>
        <translation>停止共享</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="91"/>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="142"/>
        <source>Loading…</source>
        <translation>正在加载…</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="155"/>
        <source>Nothing is shared right now.</source>
        <translation>当前没有任何共享。</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="163"/>
        <source>Could not load the share list: %1</source>
        <translation>无法加载共享列表：%1</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="185"/>
        <source>Stopping %1…</source>
        <translation>正在停止 %1…</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="187"/>
        <source>You stopped sharing.</source>
        <translation>您已停止共享。</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="198"/>
        <source>Code copied.</source>
        <translation>邀请码已复制。</translation>
    </message>
    <message>
        <location filename="../../src/console/manage_guest_shares_dialog.cpp" line="216"/>
        <source>%1 (this computer)</source>
        <translation>%1（本机）</translation>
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
    <name>ModbusBuilderDialog</name>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.ui" line="14"/>
        <source>Modbus Request Builder</source>
        <translation>Modbus 请求生成器</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.ui" line="22"/>
        <source>Protocol</source>
        <translation>协议</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.ui" line="32"/>
        <source>Slave ID</source>
        <translation>从站 ID</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.ui" line="39"/>
        <source>0 is the broadcast address</source>
        <translation>0 为广播地址</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.ui" line="55"/>
        <source>Function</source>
        <translation>功能码</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.ui" line="65"/>
        <source>Start address</source>
        <translation>起始地址</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.ui" line="88"/>
        <source>Quantity</source>
        <translation>数量</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.ui" line="108"/>
        <source>Coil state</source>
        <translation>线圈状态</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.ui" line="118"/>
        <source>Values</source>
        <translation>数值</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.ui" line="130"/>
        <source>Request frame</source>
        <translation>请求帧</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.ui" line="197"/>
        <source>Copy HEX</source>
        <translation>复制十六进制</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.ui" line="204"/>
        <source>Insert to Send Area</source>
        <translation>插入到发送区</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.ui" line="211"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="15"/>
        <source>Modbus RTU</source>
        <translation>Modbus RTU</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="16"/>
        <source>Modbus ASCII</source>
        <translation>Modbus ASCII</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="23"/>
        <source>01  Read Coils</source>
        <translation>01  读线圈</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="24"/>
        <source>02  Read Discrete Inputs</source>
        <translation>02  读离散输入</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="25"/>
        <source>03  Read Holding Registers</source>
        <translation>03  读保持寄存器</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="26"/>
        <source>04  Read Input Registers</source>
        <translation>04  读输入寄存器</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="27"/>
        <source>05  Write Single Coil</source>
        <translation>05  写单个线圈</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="28"/>
        <source>06  Write Single Register</source>
        <translation>06  写单个寄存器</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="29"/>
        <source>0F  Write Multiple Coils</source>
        <translation>0F  写多个线圈</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="30"/>
        <source>10  Write Multiple Registers</source>
        <translation>10  写多个寄存器</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="34"/>
        <source>ON  (FF 00)</source>
        <translation>ON  (FF 00)</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="35"/>
        <source>OFF (00 00)</source>
        <translation>OFF (00 00)</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="82"/>
        <source>Coil states 0/1, e.g. 1 0 1 1</source>
        <translation>线圈状态 0/1，例如 1 0 1 1</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="84"/>
        <source>Register values in HEX, e.g. 000A 0102</source>
        <translation>寄存器值（十六进制），例如 000A 0102</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="87"/>
        <source>Register value in HEX, e.g. 000A</source>
        <translation>寄存器值（十六进制），例如 000A</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="150"/>
        <source>Coil states must be 0 or 1, got &quot;%1&quot;.</source>
        <translation>线圈状态必须为 0 或 1，收到的是“%1”。</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="159"/>
        <source>&quot;%1&quot; is not a 16-bit HEX value.</source>
        <translation>“%1”不是 16 位十六进制值。</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbusbuilderdialog.cpp" line="165"/>
        <source>Write Single Register takes exactly one value.</source>
        <translation>写单个寄存器只能有一个值。</translation>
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
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="745"/>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="781"/>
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
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="611"/>
        <source>1 unrecognized byte</source>
        <translation>1 个无法识别的字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="612"/>
        <source>%1 unrecognized bytes</source>
        <translation>%1 个无法识别的字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="637"/>
        <source>Incomplete frame</source>
        <translation>不完整的帧</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="638"/>
        <source>Malformed frame</source>
        <translation>格式错误的帧</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="753"/>
        <source>0x%1 OK</source>
        <translation>0x%1 正确</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="754"/>
        <source>0x%1 (expected 0x%2)</source>
        <translation>0x%1（应为 0x%2）</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="761"/>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="786"/>
        <source>Slave</source>
        <translation>从站</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="768"/>
        <source>CRC</source>
        <translation>CRC</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="775"/>
        <source>Note</source>
        <translation>备注</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="776"/>
        <source>ASCII frame; offsets count the decoded bytes</source>
        <translation>ASCII 帧；偏移量按解码后的字节计算</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="790"/>
        <source>LRC</source>
        <translation>LRC</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="799"/>
        <source>Transaction</source>
        <translation>事务</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="800"/>
        <source>Protocol</source>
        <translation>协议</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="801"/>
        <source>Length</source>
        <translation>长度</translation>
    </message>
    <message>
        <location filename="../../src/decode/modbus_stream_decoder.cpp" line="803"/>
        <source>Unit</source>
        <translation>单元</translation>
    </message>
</context>
<context>
    <name>MultiClientServer</name>
    <message>
        <location filename="../../src/port/multiclientserver.cpp" line="214"/>
        <source>not on the address allowlist</source>
        <translation>不在地址白名单中</translation>
    </message>
    <message>
        <location filename="../../src/port/multiclientserver.cpp" line="220"/>
        <source>the port already has a client (exclusive mode)</source>
        <translation>该端口已有一个客户端（独占模式）</translation>
    </message>
    <message>
        <location filename="../../src/port/multiclientserver.cpp" line="168"/>
        <source>Client %1: %2</source>
        <translation>客户端 %1：%2</translation>
    </message>
</context>
<context>
    <name>MultiPortSettingDlg</name>
    <message>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="63"/>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="65"/>
        <source>Restore Defaults...</source>
        <translation>恢复默认值...</translation>
    </message>
    <message>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="66"/>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="67"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="68"/>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="85"/>
        <source>Connection %1</source>
        <translation>连接 %1</translation>
    </message>
    <message>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="99"/>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="101"/>
        <source>Quick Settings</source>
        <translation>快速设置</translation>
    </message>
    <message>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="128"/>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="134"/>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="135"/>
        <source>Select at least one quick settings group to show.</source>
        <translation>请至少选择一个要显示的快速设置分组。</translation>
    </message>
    <message>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="164"/>
        <source>Restore all connection, receive, send, log, display, and Quick Settings options to their defaults?</source>
        <translation>将所有连接、接收、发送、日志、显示和快速设置选项恢复为默认值？</translation>
    </message>
    <message>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="167"/>
        <source>Your account, saved settings files and log files are not changed.</source>
        <translation>您的账户、已保存的设置文件和日志文件不会改变。</translation>
    </message>
    <message>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="168"/>
        <source>Active connections will stop when you choose OK. You can still choose Cancel to discard them.</source>
        <translation>选择“确定”时，活动的连接将停止。您仍可选择“取消”放弃这些更改。</translation>
    </message>
    <message>
        <location filename="../../src/settings/multiportsettingdlg.cpp" line="171"/>
        <source>Restore Default Settings</source>
        <translation>恢复默认设置</translation>
    </message>
</context>
<context>
    <name>NetworkServices</name>
    <message>
        <location filename="../../src/cloud/network_services.cpp" line="179"/>
        <source>The request was not sent because it names an invalid item.</source>
        <translation>请求未发送，因为其中含有无效的项。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/network_services.cpp" line="189"/>
        <source>The server does not offer this feature yet. The service may be under maintenance or being upgraded; please try again later or check for a newer version.</source>
        <translation>服务器尚未提供此功能。服务可能正在维护或升级；请稍后重试或检查是否有新版本。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/network_services.cpp" line="193"/>
        <source>The server declined the request. Please sign in again and retry.</source>
        <translation>服务器拒绝了请求。请重新登录后重试。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/network_services.cpp" line="195"/>
        <source>The server encountered an internal error. Please try again later.</source>
        <translation>服务器发生内部错误。请稍后重试。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/network_services.cpp" line="197"/>
        <source>The server rejected the request (HTTP %1). Please try again later.</source>
        <translation>服务器拒绝了请求 (HTTP %1)。请稍后重试。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/network_services.cpp" line="200"/>
        <source>The server returned an unexpected response. Please try again later.</source>
        <translation>服务器返回了意外的响应。请稍后重试。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/network_services.cpp" line="202"/>
        <source>The server did not respond in time. Please check your network connection and try again.</source>
        <translation>服务器没有及时响应。请检查网络连接后重试。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/network_services.cpp" line="205"/>
        <source>A secure connection to the server could not be established. Please check your network environment.</source>
        <translation>无法与服务器建立安全连接。请检查您的网络环境。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/network_services.cpp" line="208"/>
        <source>The proxy server could not be reached. Please check your proxy settings.</source>
        <translation>无法连接代理服务器。请检查代理设置。</translation>
    </message>
    <message>
        <location filename="../../src/cloud/network_services.cpp" line="209"/>
        <source>Could not connect to the server. Please check your network connection and try again.</source>
        <translation>无法连接到服务器。请检查网络连接后重试。</translation>
    </message>
</context>
<context>
    <name>NewConnection</name>
    <message>
        <location filename="../../src/settings/newconnection.ui" line="14"/>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <location filename="../../src/settings/newconnection.ui" line="20"/>
        <location filename="../../src/settings/newconnection.cpp" line="9"/>
        <source>New Connection</source>
        <translation>新建连接</translation>
    </message>
    <message>
        <location filename="../../src/settings/newconnection.cpp" line="10"/>
        <source>Serial Port</source>
        <translation>串口</translation>
    </message>
    <message>
        <location filename="../../src/settings/newconnection.cpp" line="11"/>
        <source>TCP/IP</source>
        <translation>TCP/IP</translation>
    </message>
    <message>
        <location filename="../../src/settings/newconnection.cpp" line="12"/>
        <source>Bridge (network to serial)</source>
        <translation>桥接（网络到串口）</translation>
    </message>
</context>
<context>
    <name>PlotPanel</name>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="69"/>
        <source>Text (CSV, FireWater, Arduino)</source>
        <translation>文本（CSV、FireWater、Arduino）</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="70"/>
        <source>JustFloat (VOFA+)</source>
        <translation>JustFloat (VOFA+)</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="71"/>
        <source>Regex</source>
        <translation>正则表达式</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="73"/>
        <source>How the device sends its numbers.</source>
        <translation>设备发送数字的方式。</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="74"/>
        <source>Text: one line per sample, e.g. &quot;1.5,-0.2,3&quot; or &quot;temp:21.5 hum:40&quot;; other lines are ignored.</source>
        <translation>文本：每个样本一行，例如“1.5,-0.2,3”或“temp:21.5 hum:40”；其他行被忽略。</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="77"/>
        <source>JustFloat: little-endian floats, each frame ending in 00 00 80 7F.</source>
        <translation>JustFloat：小端浮点数，每帧以 00 00 80 7F 结尾。</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="78"/>
        <source>Regex: your expression picks the numbers out of each line.</source>
        <translation>正则表达式：由您的表达式从每行中提取数字。</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="91"/>
        <source>Samples</source>
        <translation>样本</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="92"/>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="93"/>
        <source>Horizontal axis: sample number (exact for firmware that prints at a fixed rate) or arrival time</source>
        <translation>横轴：样本序号（对按固定频率输出的固件是精确的）或到达时间</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="101"/>
        <source>How much of the history is in view. The mouse wheel over the plot zooms too.</source>
        <translation>视图中显示多少历史数据。在绘图上滚动鼠标滚轮也可缩放。</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="114"/>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="115"/>
        <source>Freeze the view; samples keep being recorded. Dragging the plot pauses too.</source>
        <translation>冻结视图；样本仍继续记录。拖动绘图也会暂停。</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="119"/>
        <source>Auto Y</source>
        <translation>自动 Y 轴</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="120"/>
        <source>Fit the vertical axis to what is in view. Ctrl+wheel over the plot sets a fixed range; double click goes back to live and auto.</source>
        <translation>让纵轴适应视图中的数据。在绘图上按住 Ctrl 滚动滚轮可设定固定范围；双击返回实时和自动。</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="125"/>
        <source>Measure</source>
        <translation>测量</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="126"/>
        <source>Place cursors A and B with clicks and read the differences (right click clears them)</source>
        <translation>单击放置光标 A 和 B 并读取差值（右击清除）</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="130"/>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="130"/>
        <source>Forget every sample</source>
        <translation>清除所有样本</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="132"/>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="136"/>
        <source>Export CSV...</source>
        <translation>导出 CSV...</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="137"/>
        <source>Save Image...</source>
        <translation>保存图像...</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="140"/>
        <source>Pop Out</source>
        <translation>弹出</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="140"/>
        <source>Show the plot in a window of its own</source>
        <translation>在单独的窗口中显示绘图</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="142"/>
        <source>Close the plot</source>
        <translation>关闭绘图</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="230"/>
        <source>Each capture group is a channel; a named group names it. Without groups, every match in the line is a channel.</source>
        <translation>每个捕获组是一个通道；命名组为通道命名。没有分组时，行中的每个匹配都是一个通道。</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="238"/>
        <source>Invalid expression: %1</source>
        <translation>表达式无效：%1</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="297"/>
        <source>All</source>
        <translation>全部</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="299"/>
        <location filename="../../src/plot/plot_panel.cpp" line="301"/>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="303"/>
        <source>%1 samples</source>
        <translation>%1 个样本</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="400"/>
        <source>CH%1</source>
        <translation>CH%1</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="416"/>
        <source>Waiting for samples. Print one line per sample, such as &quot;1.5,-0.2,3&quot; or &quot;temp:21.5 hum:40&quot;; VOFA+ FireWater and Arduino Serial Plotter output both work, and other lines are ignored.</source>
        <translation>正在等待样本。每个样本输出一行，例如“1.5,-0.2,3”或“temp:21.5 hum:40”；VOFA+ FireWater 和 Arduino 串口绘图器的输出都可以，其他行会被忽略。</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="421"/>
        <source>Waiting for JustFloat frames: little-endian floats, one per channel, then 00 00 80 7F.</source>
        <translation>正在等待 JustFloat 帧：小端浮点数，每个通道一个，然后是 00 00 80 7F。</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="426"/>
        <source>Enter a regular expression above. Each capture group becomes a channel.</source>
        <translation>请在上方输入正则表达式。每个捕获组成为一个通道。</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel.cpp" line="427"/>
        <source>Waiting for lines that match the expression.</source>
        <translation>正在等待与表达式匹配的行。</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_export.cpp" line="113"/>
        <location filename="../../src/plot/plot_panel_export.cpp" line="119"/>
        <source>Export Plot Data</source>
        <translation>导出绘图数据</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_export.cpp" line="113"/>
        <source>CSV files (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_export.cpp" line="120"/>
        <source>Could not write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_export.cpp" line="127"/>
        <location filename="../../src/plot/plot_panel_export.cpp" line="133"/>
        <source>Save Plot Image</source>
        <translation>保存绘图图像</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_export.cpp" line="127"/>
        <source>PNG images (*.png)</source>
        <translation>PNG 图像 (*.png)</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_export.cpp" line="134"/>
        <source>Could not write %1.</source>
        <translation>无法写入 %1。</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_export.cpp" line="150"/>
        <source>Plot</source>
        <translation>绘图</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_export.cpp" line="150"/>
        <source>Plot - %1</source>
        <translation>绘图 - %1</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_stats.cpp" line="37"/>
        <source>Channel</source>
        <translation>通道</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_stats.cpp" line="37"/>
        <source>Last</source>
        <translation>最新值</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_stats.cpp" line="37"/>
        <source>Mean</source>
        <translation>平均值</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_stats.cpp" line="37"/>
        <source>Min</source>
        <translation>最小值</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_stats.cpp" line="37"/>
        <source>Max</source>
        <translation>最大值</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_stats.cpp" line="37"/>
        <source>P-P</source>
        <translation>峰峰值</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_stats.cpp" line="37"/>
        <source>Std Dev</source>
        <translation>标准差</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_stats.cpp" line="45"/>
        <source>Statistics over the samples in view. Untick a channel to hide it; double click a name to rename it.</source>
        <translation>视图中样本的统计。取消勾选通道可将其隐藏；双击名称可重命名。</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/plot/plot_panel_stats.cpp" line="122"/>
        <source>%n channel(s)</source>
        <translation>
            <numerusform>%n 个通道</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_stats.cpp" line="125"/>
        <source>%1 samples/s</source>
        <translation>%1 样本/秒</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_stats.cpp" line="126"/>
        <source>%1 samples held</source>
        <translation>已保存 %1 个样本</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_stats.cpp" line="130"/>
        <source>%1 bad frames skipped</source>
        <translation>已跳过 %1 个错误帧</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_stats.cpp" line="131"/>
        <source>%1 other lines skipped</source>
        <translation>已跳过 %1 个其他行</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_panel_stats.cpp" line="134"/>
        <source>paused</source>
        <translation>已暂停</translation>
    </message>
</context>
<context>
    <name>PlotView</name>
    <message>
        <location filename="../../src/plot/plot_view.cpp" line="138"/>
        <source>CH%1</source>
        <translation>CH%1</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_view_paint.cpp" line="478"/>
        <source>A #%1  B #%2  dn %3</source>
        <translation>A #%1  B #%2  dn %3</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_view_paint.cpp" line="485"/>
        <source>A %1 s  B %2 s  dt %3 s</source>
        <translation>A %1 秒  B %2 秒  dt %3 秒</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_view_paint.cpp" line="487"/>
        <source>  1/dt %1 Hz</source>
        <translation>  1/dt %1 Hz</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_view_paint.cpp" line="494"/>
        <source>#%1</source>
        <translation>#%1</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_view_paint.cpp" line="495"/>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_view_paint.cpp" line="692"/>
        <source>%1  A %2  B %3  d %4</source>
        <translation>%1  A %2  B %3  d %4</translation>
    </message>
    <message>
        <location filename="../../src/plot/plot_view_paint.cpp" line="708"/>
        <source>%1  %2</source>
        <translation>%1  %2</translation>
    </message>
</context>
<context>
    <name>PortEndpoint</name>
    <message>
        <location filename="../../src/bridge/bridge_endpoint.cpp" line="126"/>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <location filename="../../src/bridge/bridge_endpoint.cpp" line="172"/>
        <source>the port has been removed</source>
        <translation>该端口已被移除</translation>
    </message>
</context>
<context>
    <name>PrivacyConsentDialog</name>
    <message>
        <location filename="../../src/app/privacy_consent.cpp" line="110"/>
        <source>Privacy and Online Features</source>
        <translation>隐私与在线功能</translation>
    </message>
    <message>
        <location filename="../../src/app/privacy_consent.cpp" line="115"/>
        <source>Online features are on. Turning them off signs this computer out and turns off the cloud services here.</source>
        <translation>在线功能已开启。关闭它们会让这台计算机退出登录，并关闭此处的云服务。</translation>
    </message>
    <message>
        <location filename="../../src/app/privacy_consent.cpp" line="142"/>
        <source>Keep Online Features On</source>
        <translation>保持在线功能开启</translation>
    </message>
    <message>
        <location filename="../../src/app/privacy_consent.cpp" line="144"/>
        <source>Turn Off Online Features</source>
        <translation>关闭在线功能</translation>
    </message>
    <message>
        <location filename="../../src/app/privacy_consent.cpp" line="148"/>
        <source>Allow</source>
        <translation>允许</translation>
    </message>
    <message>
        <location filename="../../src/app/privacy_consent.cpp" line="149"/>
        <source>Not Now</source>
        <translation>暂不</translation>
    </message>
    <message>
        <location filename="../../src/app/privacy_consent.cpp" line="161"/>
        <source>&lt;p&gt;Pelorin works fully offline. Signing in to your Kelvane account and the cloud services (Live Console, Live Relay, Live Share and settings sync) need a connection to the Kelvane service.&lt;/p&gt;&lt;p&gt;Once you allow it, Pelorin sends what you choose to send through a cloud service, together with this computer&apos;s device identifier and the program version that those requests carry. The server also sees your computer&apos;s IP address.&lt;/p&gt;&lt;p&gt;Pelorin never sends your user name, your computer&apos;s name, network adapter addresses, file paths, or what is sent and received on a port outside the cloud services.&lt;/p&gt;&lt;p&gt;The servers and services used may be outside your country or region; allowing online features means your information is transferred abroad.&lt;/p&gt;&lt;p&gt;The information is used to provide the account and the cloud services you use. See the &lt;a href=&quot;%1&quot;&gt;Privacy Policy&lt;/a&gt;.&lt;/p&gt;&lt;p&gt;With &quot;Not Now&quot; Pelorin keeps working offline: sign-in and the cloud services stay off until you allow them under Help &gt; Privacy and Online Features. The update check works either way and sends only the platform name.&lt;/p&gt;</source>
        <translation>&lt;p&gt;Pelorin 可完全离线工作。登录您的 Kelvane 账户以及使用云服务（实时控制台、实时中继、实时共享和设置同步）需要连接到 Kelvane 服务。&lt;/p&gt;&lt;p&gt;一旦您允许，Pelorin 会发送您选择通过云服务发送的内容，以及这些请求所携带的本机设备标识和程序版本。服务器也会看到您计算机的 IP 地址。&lt;/p&gt;&lt;p&gt;Pelorin 绝不会发送您的用户名、计算机名称、网络适配器地址、文件路径，也不会发送云服务之外在端口上收发的内容。&lt;/p&gt;&lt;p&gt;所使用的服务器和服务可能位于您所在的国家或地区之外；允许在线功能即表示您的信息将被传输到境外。&lt;/p&gt;&lt;p&gt;这些信息用于提供您所使用的账户和云服务。请参阅&lt;a href=&quot;%1&quot;&gt;隐私政策&lt;/a&gt;。&lt;/p&gt;&lt;p&gt;选择“暂不”后，Pelorin 将继续离线工作：登录和云服务保持关闭，直到您在 帮助 &gt; 隐私与在线功能 中允许。更新检查在两种情况下都可使用，且只发送平台名称。&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <location filename="../../src/app/mainwindow_form.cpp" line="242"/>
        <source>&lt;h3&gt;About Pelorin&lt;/h3&gt;</source>
        <translation>&lt;h3&gt;关于 Pelorin&lt;/h3&gt;</translation>
    </message>
</context>
<context>
    <name>QuickSettingsEditor</name>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="29"/>
        <source>Choose the groups and fields to show, and arrange their order.</source>
        <translation>选择要显示的分组和字段，并调整它们的顺序。</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="42"/>
        <source>Up</source>
        <translation>上移</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="44"/>
        <source>Down</source>
        <translation>下移</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="74"/>
        <source>Connection Settings</source>
        <translation>连接设置</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="75"/>
        <source>Port and connection parameters</source>
        <translation>端口和连接参数</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="76"/>
        <source>Receive Settings</source>
        <translation>接收设置</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="76"/>
        <source>How received data is shown</source>
        <translation>接收数据的显示方式</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="77"/>
        <source>Send Settings</source>
        <translation>发送设置</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="77"/>
        <source>How data is sent</source>
        <translation>数据的发送方式</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="78"/>
        <source>Baudrate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="78"/>
        <source>Serial transfer speed</source>
        <translation>串口传输速率</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="79"/>
        <source>Data Bits</source>
        <translation>数据位</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="79"/>
        <source>Data bits per frame</source>
        <translation>每帧数据位</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="80"/>
        <source>Parity</source>
        <translation>校验位</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="80"/>
        <source>Parity check mode</source>
        <translation>校验方式</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="81"/>
        <source>Stop Bits</source>
        <translation>停止位</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="81"/>
        <source>Stop bits per frame</source>
        <translation>每帧停止位</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="82"/>
        <source>Flow Type</source>
        <translation>流控</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="82"/>
        <source>Flow control method</source>
        <translation>流控方式</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="83"/>
        <source>Indicator Lights</source>
        <translation>指示灯</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="84"/>
        <source>Show all TX/RX and control line indicators</source>
        <translation>显示所有 TX/RX 和控制线指示灯</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="85"/>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="91"/>
        <source>Format</source>
        <translation>格式</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="86"/>
        <source>Show received data as text or hex, and the encoding to read it with</source>
        <translation>以文本或十六进制显示接收数据，以及读取所用的编码</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="87"/>
        <source>Auto Line Feed</source>
        <translation>自动换行</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="88"/>
        <source>Start a new line after an idle interval</source>
        <translation>空闲一段时间后另起一行</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="89"/>
        <source>Display Time</source>
        <translation>显示时间</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="90"/>
        <source>Prefix received data with a timestamp</source>
        <translation>在接收数据前加时间戳</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="92"/>
        <source>Send the input as text or hex, and the encoding to send it with</source>
        <translation>以文本或十六进制发送输入，以及发送所用的编码</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="93"/>
        <source>Loop Send</source>
        <translation>循环发送</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="93"/>
        <source>Resend automatically at an interval</source>
        <translation>按间隔自动重发</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="94"/>
        <source>Append Line Ending</source>
        <translation>追加行尾</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="95"/>
        <source>Ending appended to each send</source>
        <translation>每次发送追加的行尾</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="96"/>
        <source>Enter Sends</source>
        <translation>回车发送</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="97"/>
        <source>Bytes sent when Enter is pressed in the receive terminal</source>
        <translation>在接收终端中按回车时发送的字节</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="98"/>
        <source>Append Checksum</source>
        <translation>追加校验和</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="98"/>
        <source>Checksum appended to each send</source>
        <translation>每次发送追加的校验和</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="99"/>
        <source>Display Send</source>
        <translation>显示发送</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="99"/>
        <source>Echo sent data in the display</source>
        <translation>在显示区回显发送的数据</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="100"/>
        <source>Local Echo</source>
        <translation>本地回显</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="101"/>
        <source>Echo keys typed into the receive terminal</source>
        <translation>回显在接收终端中输入的按键</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="102"/>
        <source>Line by Line</source>
        <translation>逐行发送</translation>
    </message>
    <message>
        <location filename="../../src/settings/quicksettingseditor.cpp" line="103"/>
        <source>Send multi-line input line by line</source>
        <translation>将多行输入逐行发送</translation>
    </message>
</context>
<context>
    <name>QuotaInfoBar</name>
    <message>
        <location filename="../../src/app/quota_info_bar.cpp" line="29"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>QuotaText</name>
    <message>
        <location filename="../../src/port/utility.cpp" line="369"/>
        <source>1 byte</source>
        <translation>1 字节</translation>
    </message>
    <message>
        <location filename="../../src/port/utility.cpp" line="370"/>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
    <message>
        <location filename="../../src/port/utility.cpp" line="373"/>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <location filename="../../src/port/utility.cpp" line="374"/>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
</context>
<context>
    <name>ReceiveFindBar</name>
    <message>
        <location filename="../../src/terminal/receive_find_bar.cpp" line="103"/>
        <source>Find</source>
        <translation>查找</translation>
    </message>
    <message>
        <location filename="../../src/terminal/receive_find_bar.cpp" line="107"/>
        <source>Keyword</source>
        <translation>关键字</translation>
    </message>
    <message>
        <location filename="../../src/terminal/receive_find_bar.cpp" line="109"/>
        <source>Prev</source>
        <translation>上一个</translation>
    </message>
    <message>
        <location filename="../../src/terminal/receive_find_bar.cpp" line="112"/>
        <source>Previous match (Shift+F3)</source>
        <translation>上一个匹配 (Shift+F3)</translation>
    </message>
    <message>
        <location filename="../../src/terminal/receive_find_bar.cpp" line="114"/>
        <source>Next</source>
        <translation>下一个</translation>
    </message>
    <message>
        <location filename="../../src/terminal/receive_find_bar.cpp" line="117"/>
        <source>Next match (F3)</source>
        <translation>下一个匹配 (F3)</translation>
    </message>
    <message>
        <location filename="../../src/terminal/receive_find_bar.cpp" line="119"/>
        <source>Case</source>
        <translation>区分大小写</translation>
    </message>
    <message>
        <location filename="../../src/terminal/receive_find_bar.cpp" line="122"/>
        <source>Filter</source>
        <translation>过滤</translation>
    </message>
    <message>
        <location filename="../../src/terminal/receive_find_bar.cpp" line="134"/>
        <source>Close (Esc)</source>
        <translation>关闭 (Esc)</translation>
    </message>
    <message>
        <location filename="../../src/terminal/receive_find_bar.cpp" line="625"/>
        <source>%1/%2</source>
        <translation>%1/%2</translation>
    </message>
</context>
<context>
    <name>RecentFilesModel</name>
    <message>
        <location filename="../../src/settings/recent_files_model.cpp" line="58"/>
        <source>&amp;%1 %2</source>
        <translation>&amp;%1 %2</translation>
    </message>
</context>
<context>
    <name>RecordSessionDialog</name>
    <message>
        <location filename="../../src/replay/replay_dialogs.cpp" line="66"/>
        <location filename="../../src/replay/replay_dialogs.cpp" line="164"/>
        <location filename="../../src/replay/replay_dialogs.cpp" line="196"/>
        <source>Record Session</source>
        <translation>录制会话</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_dialogs.cpp" line="73"/>
        <source>Choose where to save it</source>
        <translation>选择保存位置</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_dialogs.cpp" line="77"/>
        <source>Browse...</source>
        <translation>浏览...</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_dialogs.cpp" line="87"/>
        <source>Start with what VYN already holds from this session</source>
        <translation>从 VYN 已保存的本次会话内容开始</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_dialogs.cpp" line="88"/>
        <source>Start with what VYN already holds from this session (%1)</source>
        <translation>从 VYN 已保存的本次会话内容开始（%1）</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_dialogs.cpp" line="97"/>
        <source>Start a new file every %1 MB</source>
        <translation>每 %1 MB 开始一个新文件</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_dialogs.cpp" line="111"/>
        <source>Every port in this window is recorded, into this one file, until you stop.</source>
        <translation>此窗口中的每个端口都会录制到这一个文件中，直到您停止。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_dialogs.cpp" line="113"/>
        <source>Every port in this window is recorded until you stop.</source>
        <translation>此窗口中的每个端口都会被录制，直到您停止。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_dialogs.cpp" line="120"/>
        <source>Start Recording</source>
        <translation>开始录制</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_dialogs.cpp" line="129"/>
        <source>File:</source>
        <translation>文件：</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_dialogs.cpp" line="165"/>
        <source>VYN recordings (*.vynlog)</source>
        <translation>VYN 录制 (*.vynlog)</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_dialogs.cpp" line="197"/>
        <source>This replaces an earlier recording:
%1

Replace it?</source>
        <translation>这将替换先前的录制：
%1

要替换吗？</translation>
    </message>
</context>
<context>
    <name>RelayConnector</name>
    <message>
        <location filename="../../src/console/relay_connector.cpp" line="74"/>
        <source>No remote port has been chosen for this connection yet.</source>
        <translation>尚未为此连接选择远程端口。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_connector.cpp" line="100"/>
        <source>That does not look like an invite code.</source>
        <translation>这看起来不像邀请码。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_connector.cpp" line="150"/>
        <source>That computer is no longer bound to this account.</source>
        <translation>该计算机已不再绑定到此账户。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_connector.cpp" line="157"/>
        <source>%1 is offline.</source>
        <translation>%1 处于离线状态。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_connector.cpp" line="163"/>
        <source>%1 no longer shares a port called &quot;%2&quot;. Choose it again.</source>
        <translation>%1 已不再共享名为“%2”的端口。请重新选择。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_connector.cpp" line="194"/>
        <source>The relay could not be opened.</source>
        <translation>无法打开中继。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_connector.cpp" line="199"/>
        <source>The server did not return a relay ticket.</source>
        <translation>服务器未返回中继票据。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_connector.cpp" line="217"/>
        <source>Live Relay needs the online features, which are off. Turn them on under Help &gt; Privacy and Online Features...</source>
        <translation>实时中继需要在线功能，但在线功能已关闭。请在“帮助 &gt; 隐私与在线功能...”中开启。</translation>
    </message>
</context>
<context>
    <name>RelaySocket</name>
    <message>
        <location filename="../../src/console/relay_socket.cpp" line="74"/>
        <source>Missing relay address or ticket.</source>
        <translation>缺少中继地址或票据。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_socket.cpp" line="121"/>
        <source>The relay gateway could not be reached.</source>
        <translation>无法连接中继网关。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_socket.cpp" line="122"/>
        <source>The relay gateway could not be reached: %1</source>
        <translation>无法连接中继网关：%1</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_socket.cpp" line="151"/>
        <source>The relay is rate limited to %1 bytes per second.</source>
        <translation>中继限速为每秒 %1 字节。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_socket.cpp" line="161"/>
        <source>The remote computer does not allow Live Relay on that port.</source>
        <translation>远程计算机不允许在该端口上使用实时中继。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_socket.cpp" line="163"/>
        <source>The remote port already has a relay session.</source>
        <translation>远程端口已有一个中继会话。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_socket.cpp" line="165"/>
        <source>The remote computer&apos;s ports changed. Choose the port again.</source>
        <translation>远程计算机的端口已变更，请重新选择端口。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_socket.cpp" line="167"/>
        <source>The remote computer declined the relay.</source>
        <translation>远程计算机拒绝了中继。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_socket.cpp" line="169"/>
        <source>The remote computer declined the relay (%1).</source>
        <translation>远程计算机拒绝了中继（%1）。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_socket.cpp" line="172"/>
        <source>The remote end disconnected.</source>
        <translation>远端已断开连接。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_socket.cpp" line="175"/>
        <source>The monthly cloud traffic quota is exhausted.</source>
        <translation>本月云流量配额已用完。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_socket.cpp" line="178"/>
        <source>The server closed the relay.</source>
        <translation>服务器关闭了中继。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_socket.cpp" line="202"/>
        <source>The relay connection was closed (code %1).</source>
        <translation>中继连接已关闭（代码 %1）。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_socket.cpp" line="212"/>
        <source>The remote computer did not join the relay. Check that it is online and that Live Relay is allowed on that port.</source>
        <translation>远程计算机未加入中继。请检查它是否在线，以及该端口是否允许实时中继。</translation>
    </message>
</context>
<context>
    <name>RelayTargetDialog</name>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="45"/>
        <source>Select a Remote Serial Port</source>
        <translation>选择远程串口</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="48"/>
        <source>Join with an invite code</source>
        <translation>使用邀请码加入</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="51"/>
        <source>XXXX-XXXX-XXXX or the invite link</source>
        <translation>XXXX-XXXX-XXXX 或邀请链接</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="52"/>
        <source>Invite code</source>
        <translation>邀请码</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="54"/>
        <source>The name the host will see</source>
        <translation>主机方将看到的名称</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="56"/>
        <source>Your name</source>
        <translation>您的名称</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="57"/>
        <source>Passcode</source>
        <translation>口令</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="66"/>
        <source>Or choose one of your own devices</source>
        <translation>或选择您自己的设备</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="73"/>
        <source>Device / Port</source>
        <translation>设备 / 端口</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="73"/>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="84"/>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="226"/>
        <source>Checking the code…</source>
        <translation>正在检查邀请码…</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="246"/>
        <source>%1 — someone is already connected to that port.</source>
        <translation>%1 — 已有人连接到该端口。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="248"/>
        <source>%1 — ready.</source>
        <translation>%1 — 就绪。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="250"/>
        <source>%1 — the host is offline right now.</source>
        <translation>%1 — 主机当前离线。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="254"/>
        <source>Too many tries. Wait a minute.</source>
        <translation>尝试次数过多。请稍候一分钟。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="255"/>
        <source>That code is not valid or has expired.</source>
        <translation>该邀请码无效或已过期。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="285"/>
        <source>Sign in to see your own devices.</source>
        <translation>登录后可查看您自己的设备。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="294"/>
        <location filename="../../src/console/relay_target_dialog.cpp" line="412"/>
        <source>Waiting for the device to report its ports…</source>
        <translation>正在等待设备报告其端口…</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="296"/>
        <source>Looking for your devices…</source>
        <translation>正在查找您的设备…</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="353"/>
        <source>Your devices could not be listed.</source>
        <translation>无法列出您的设备。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="312"/>
        <source>Online</source>
        <translation>在线</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="312"/>
        <source>Offline</source>
        <translation>离线</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="322"/>
        <source>Open</source>
        <translation>已打开</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="323"/>
        <source>Closed</source>
        <translation>已关闭</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="330"/>
        <source>Relay not allowed there</source>
        <translation>该端口不允许中继</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="336"/>
        <source>Asking for the port list…</source>
        <translation>正在请求端口列表…</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="337"/>
        <source>No ports reported yet</source>
        <translation>尚未报告任何端口</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="391"/>
        <source>No devices are bound to this account yet.</source>
        <translation>此账户尚未绑定任何设备。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="399"/>
        <source>The port this project used (%1) is not available right now.</source>
        <translation>此项目使用的端口（%1）当前不可用。</translation>
    </message>
    <message>
        <location filename="../../src/console/relay_target_dialog.cpp" line="410"/>
        <source>The device has not reported its ports. Press Refresh to ask again.</source>
        <translation>设备尚未报告其端口。请按“刷新”重新请求。</translation>
    </message>
</context>
<context>
    <name>ReplayDocument</name>
    <message>
        <location filename="../../src/replay/replay_document.cpp" line="55"/>
        <source>Could not open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_document.cpp" line="103"/>
        <source>This replay is not saved to a file yet; save a copy to keep your bookmarks.</source>
        <translation>此回放尚未保存到文件；请另存副本以保留书签。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_document.cpp" line="109"/>
        <source>This file is still being recorded; save a copy to keep your bookmarks.</source>
        <translation>此文件仍在录制中；请另存副本以保留书签。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_document.cpp" line="114"/>
        <source>%1 is read-only; save a copy to keep your bookmarks.</source>
        <translation>%1 是只读的；请另存副本以保留书签。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_document.cpp" line="121"/>
        <source>Could not save the bookmarks to %1: %2</source>
        <translation>无法将书签保存到 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_document.cpp" line="144"/>
        <source>Could not save %1: %2</source>
        <translation>无法保存 %1：%2</translation>
    </message>
</context>
<context>
    <name>ReplayPortView</name>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="58"/>
        <source>View</source>
        <translation>视图</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="141"/>
        <source>Frame templates are edited in the main window: Tools &gt; Frame Templates.</source>
        <translation>帧模板在主窗口中编辑：工具 &gt; 帧模板。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="150"/>
        <source>Those bytes are not in the view.</source>
        <translation>这些字节不在视图中。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="409"/>
        <source>Plot</source>
        <translation>绘图</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="413"/>
        <source>Protocol Decode</source>
        <translation>协议解析</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="425"/>
        <source>Copy Selection As</source>
        <translation>将所选内容复制为</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="436"/>
        <source>C Array</source>
        <translation>C 数组</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="437"/>
        <source>Hex Dump</source>
        <translation>十六进制转储</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="438"/>
        <source>Hex Bytes</source>
        <translation>十六进制字节</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="440"/>
        <source>Save Selection As...</source>
        <translation>将所选内容另存为...</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="451"/>
        <source>Add Bookmark Here</source>
        <translation>在此添加书签</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="457"/>
        <source>Find...</source>
        <translation>查找...</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="484"/>
        <source>Hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="485"/>
        <source>Text</source>
        <translation>文本</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="494"/>
        <source>Received</source>
        <translation>接收</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="496"/>
        <source>Sent</source>
        <translation>发送</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="510"/>
        <source>Received Encoding</source>
        <translation>接收编码</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="512"/>
        <source>Sent Encoding</source>
        <translation>发送编码</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="515"/>
        <source>Timestamps</source>
        <translation>时间戳</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="519"/>
        <source>Show Sent Data</source>
        <translation>显示发送数据</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="528"/>
        <source>Zoom In</source>
        <translation>放大</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="529"/>
        <source>Zoom Out</source>
        <translation>缩小</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_port_view.cpp" line="530"/>
        <source>Reset Zoom</source>
        <translation>重置缩放</translation>
    </message>
</context>
<context>
    <name>ReplaySearch</name>
    <message>
        <location filename="../../src/replay/replay_search.cpp" line="102"/>
        <source>Type what to find.</source>
        <translation>请输入要查找的内容。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_search.cpp" line="123"/>
        <source>&quot;%1&quot; is not hex: use byte pairs such as 48 65.</source>
        <translation>“%1”不是十六进制：请使用成对的数字表示字节，如 48 65。</translation>
    </message>
</context>
<context>
    <name>ReplayWindow</name>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="65"/>
        <source>Fastest</source>
        <translation>最快</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="66"/>
        <source>%1x</source>
        <translation>%1x</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="144"/>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="186"/>
        <location filename="../../src/replay/replay_window.cpp" line="345"/>
        <source>Go to Start</source>
        <translation>转到开头</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="189"/>
        <location filename="../../src/replay/replay_window.cpp" line="344"/>
        <source>Step Back</source>
        <translation>后退一步</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="192"/>
        <location filename="../../src/replay/replay_window.cpp" line="332"/>
        <location filename="../../src/replay/replay_window_playback.cpp" line="173"/>
        <location filename="../../src/replay/replay_window_playback.cpp" line="174"/>
        <source>Play</source>
        <translation>播放</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="195"/>
        <location filename="../../src/replay/replay_window.cpp" line="343"/>
        <source>Step Forward</source>
        <translation>前进一步</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="211"/>
        <source>Skip gaps longer than %1 s</source>
        <translation>跳过长于 %1 秒的间隔</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="231"/>
        <source>Loop Between Bookmarks</source>
        <translation>在书签之间循环</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="244"/>
        <source>Find in recording</source>
        <translation>在录制中查找</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="251"/>
        <source>Hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="254"/>
        <source>Aa</source>
        <translation>Aa</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="256"/>
        <source>Match case</source>
        <translation>区分大小写</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="259"/>
        <source>Previous match</source>
        <translation>上一个匹配</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="262"/>
        <source>Next match</source>
        <translation>下一个匹配</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="271"/>
        <source>Bookmarks</source>
        <translation>书签</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="275"/>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="275"/>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="275"/>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="275"/>
        <source>Note</source>
        <translation>备注</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="303"/>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="304"/>
        <source>Open Recording...</source>
        <translation>打开录制...</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="306"/>
        <source>Reload</source>
        <translation>重新加载</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="309"/>
        <location filename="../../src/replay/replay_window_bookmarks.cpp" line="203"/>
        <source>Save Bookmarks</source>
        <translation>保存书签</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="310"/>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="312"/>
        <location filename="../../src/replay/replay_window_bookmarks.cpp" line="205"/>
        <source>Save a Copy...</source>
        <translation>另存副本...</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="314"/>
        <source>Export Range...</source>
        <translation>导出范围...</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="317"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="318"/>
        <source>Ctrl+W</source>
        <translation>Ctrl+W</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="321"/>
        <source>&amp;View</source>
        <translation>视图(&amp;V)</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="322"/>
        <source>Ports</source>
        <translation>端口</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="323"/>
        <source>Arrange Vertically</source>
        <translation>垂直排列</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="326"/>
        <source>Full Screen</source>
        <translation>全屏</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="331"/>
        <source>&amp;Playback</source>
        <translation>播放(&amp;P)</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="346"/>
        <source>Go to Time...</source>
        <translation>转到时间...</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="346"/>
        <source>Ctrl+G</source>
        <translation>Ctrl+G</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="347"/>
        <source>Speed</source>
        <translation>速度</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="357"/>
        <source>Skip Idle Gaps</source>
        <translation>跳过空闲间隔</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="363"/>
        <source>Find in Recording</source>
        <translation>在录制中查找</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="364"/>
        <source>Ctrl+Shift+F</source>
        <translation>Ctrl+Shift+F</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="370"/>
        <source>&amp;Bookmarks</source>
        <translation>书签(&amp;B)</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="371"/>
        <source>Add Bookmark</source>
        <translation>添加书签</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="374"/>
        <source>Next Bookmark</source>
        <translation>下一个书签</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="377"/>
        <source>Previous Bookmark</source>
        <translation>上一个书签</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="381"/>
        <source>Show Bookmark List</source>
        <translation>显示书签列表</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="396"/>
        <source>%1[*] - Replay</source>
        <translation>%1[*] - 回放</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="407"/>
        <source>No header: port names and encodings are unknown, so data is shown in Hex.</source>
        <translation>没有文件头：端口名称和编码未知，因此数据以十六进制显示。</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/replay/replay_window.cpp" line="409"/>
        <source>%n line(s) could not be read and were skipped.</source>
        <translation>
            <numerusform>%n 行无法读取，已跳过。</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="413"/>
        <source>The recording ends mid-line (VYN may have been closed abruptly); everything before it is here.</source>
        <translation>录制在一行中间结束（VYN 可能被意外关闭）；此前的所有内容都在这里。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="416"/>
        <source>Only the first %1 of the %2 ports in this file can be shown.</source>
        <translation>此文件的 %2 个端口中只能显示前 %1 个。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window.cpp" line="433"/>
        <source>Recorded in %1 (UTC%2)</source>
        <translation>录制于 %1（UTC%2）</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="41"/>
        <source>This window already shows a recording.</source>
        <translation>此窗口已在显示一个录制。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="61"/>
        <source>Showing the first %1 of %2 ports; choose the others under View &gt; Ports.</source>
        <translation>正在显示 %2 个端口中的前 %1 个；可在 视图 &gt; 端口 中选择其他端口。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="82"/>
        <source>Reading %1...</source>
        <translation>正在读取 %1...</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="89"/>
        <source>No recording is open.</source>
        <translation>没有打开的录制。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="91"/>
        <location filename="../../src/replay/replay_window_export.cpp" line="243"/>
        <source>That is the file this window has open; choose another name.</source>
        <translation>这是此窗口已打开的文件；请选择其他名称。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="98"/>
        <source>The range holds about %1; Export Range handles up to %2. Choose a shorter range.</source>
        <translation>该范围约有 %1；导出范围最多处理 %2。请选择较短的范围。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="126"/>
        <source>No port is shown; choose some under View &gt; Ports.</source>
        <translation>没有显示任何端口；请在 视图 &gt; 端口 中选择。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="149"/>
        <source>Export Range was cancelled.</source>
        <translation>已取消导出范围。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="162"/>
        <location filename="../../src/replay/replay_window_export.cpp" line="174"/>
        <source>Could not save %1: %2</source>
        <translation>无法保存 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="195"/>
        <source>JSON Lines (*.jsonl)</source>
        <translation>JSON Lines (*.jsonl)</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="196"/>
        <source>CSV (*.csv)</source>
        <translation>CSV (*.csv)</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="197"/>
        <source>Text (*.txt)</source>
        <translation>文本 (*.txt)</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="203"/>
        <location filename="../../src/replay/replay_window_export.cpp" line="228"/>
        <source>Export Range</source>
        <translation>导出范围</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="212"/>
        <location filename="../../src/replay/replay_window_playback.cpp" line="82"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="212"/>
        <source>Reading the range...</source>
        <translation>正在读取范围...</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/replay/replay_window_export.cpp" line="231"/>
        <source>Exported %n record(s) to %1.</source>
        <translation>
            <numerusform>已导出 %n 条记录到 %1。</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="267"/>
        <location filename="../../src/replay/replay_window_export.cpp" line="275"/>
        <source>Save a Copy</source>
        <translation>保存副本</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="268"/>
        <source>VYN recordings (*.vynlog);;JSON Lines (*.jsonl)</source>
        <translation>VYN 录制 (*.vynlog);;JSON Lines (*.jsonl)</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="273"/>
        <source>Saved a copy to %1.</source>
        <translation>已将副本保存到 %1。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="92"/>
        <source>Reading %1 was cancelled.</source>
        <translation>已取消读取 %1。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="173"/>
        <location filename="../../src/replay/replay_window_playback.cpp" line="174"/>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_export.cpp" line="112"/>
        <location filename="../../src/replay/replay_window_playback.cpp" line="221"/>
        <location filename="../../src/replay/replay_window_search.cpp" line="61"/>
        <source>%1 can no longer be read.</source>
        <translation>无法再读取 %1。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="289"/>
        <source>-- Showing from %1 --</source>
        <translation>-- 从 %1 开始显示 --</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="414"/>
        <source>Replay cannot keep up at %1; showing as fast as it can.</source>
        <translation>回放无法以 %1 跟上；正在尽快显示。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="444"/>
        <location filename="../../src/replay/replay_window_playback.cpp" line="485"/>
        <source>End of the recording.</source>
        <translation>录制已结束。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="448"/>
        <source>This recording continues in %1.</source>
        <translation>此录制在 %1 中继续。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="484"/>
        <source>End of the loop; Play goes round it again.</source>
        <translation>循环结束；播放将再次循环。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="526"/>
        <source>At the start of the recording.</source>
        <translation>已在录制开头。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="555"/>
        <source>+%1 / %2</source>
        <translation>+%1 / %2</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="558"/>
        <source>event %1 of %2</source>
        <translation>第 %1 个事件，共 %2 个</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="569"/>
        <source>Replay</source>
        <translation>回放</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="569"/>
        <source>Save the changes to the bookmarks of %1?</source>
        <translation>是否保存对 %1 书签的更改？</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_playback.cpp" line="615"/>
        <source>Select one bookmark, or two, in the list to loop between.</source>
        <translation>请在列表中选择一个或两个书签以在其间循环。</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/replay/replay_window_playback.cpp" line="648"/>
        <source>Reloaded: %n event(s).</source>
        <translation>
            <numerusform>已重新加载：%n 个事件。</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_bookmarks.cpp" line="65"/>
        <source>Bookmark %1</source>
        <translation>书签 %1</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_bookmarks.cpp" line="76"/>
        <source>Bookmark %1 added at %2.</source>
        <translation>已在 %2 添加书签 %1。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_bookmarks.cpp" line="136"/>
        <source>No more bookmarks.</source>
        <translation>没有更多书签。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_bookmarks.cpp" line="137"/>
        <source>No earlier bookmark.</source>
        <translation>没有更早的书签。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_bookmarks.cpp" line="196"/>
        <source>Bookmarks saved to %1.</source>
        <translation>书签已保存到 %1。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_search.cpp" line="68"/>
        <source>Searching the recording...</source>
        <translation>正在搜索录制...</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_search.cpp" line="78"/>
        <source>Searching the recording... %1%</source>
        <translation>正在搜索录制... %1%</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_search.cpp" line="107"/>
        <source>No more matches in the recording.</source>
        <translation>录制中没有更多匹配项。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_search.cpp" line="118"/>
        <source>Found in bookmark &quot;%1&quot;.</source>
        <translation>在书签“%1”中找到。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_search.cpp" line="138"/>
        <source>Match at %1.</source>
        <translation>匹配位于 %1。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_search.cpp" line="139"/>
        <source>Match at %1 (split across lines on screen).</source>
        <translation>匹配位于 %1（在屏幕上跨行显示）。</translation>
    </message>
    <message>
        <location filename="../../src/replay/replay_window_search.cpp" line="149"/>
        <source>Search cancelled.</source>
        <translation>已取消搜索。</translation>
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
    <name>Rfc2217QuickShareDialog</name>
    <message>
        <location filename="../../src/bridge/rfc2217_quickshare_dialog.cpp" line="29"/>
        <source>Share %1 via RFC 2217</source>
        <translation>通过 RFC 2217 共享 %1</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_quickshare_dialog.cpp" line="30"/>
        <source>%1 will accept one RFC 2217 client at a time on the TCP port below. Point a client at rfc2217://&lt;this host&gt;:&lt;port&gt;, or a virtual COM driver that speaks RFC 2217.</source>
        <translation>%1 将在下面的 TCP 端口上一次接受一个 RFC 2217 客户端。请将客户端指向 rfc2217://&lt;本机&gt;:&lt;端口&gt;，或使用支持 RFC 2217 的虚拟 COM 驱动。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_quickshare_dialog.cpp" line="35"/>
        <source>Serve %1 on a Local TCP Port</source>
        <translation>在本地 TCP 端口上提供 %1</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_quickshare_dialog.cpp" line="36"/>
        <source>Pelorin will listen on the TCP port below and hand %1 to one client at a time. Choose how the client talks to it:</source>
        <translation>Pelorin 将监听下面的 TCP 端口，并把 %1 一次交给一个客户端。请选择客户端与它通信的方式：</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_quickshare_dialog.cpp" line="40"/>
        <source>RFC 2217 — the client can change the remote port&apos;s baud rate, framing, flow control and DTR/RTS (rfc2217://, pyserial, virtual COM drivers in RFC 2217 mode)</source>
        <translation>RFC 2217 — 客户端可以更改远程端口的波特率、帧格式、流控和 DTR/RTS（rfc2217://、pyserial、RFC 2217 模式的虚拟 COM 驱动）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_quickshare_dialog.cpp" line="45"/>
        <source>Raw TCP — bytes only; the serial parameters stay as set in this port&apos;s pane (socat, nc, terminal programs, drivers in raw mode)</source>
        <translation>原始 TCP — 只传字节；串口参数保持为此端口窗格中的设置（socat、nc、终端程序、原始模式的驱动）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_quickshare_dialog.cpp" line="64"/>
        <source>TCP port</source>
        <translation>TCP 端口</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_quickshare_dialog.cpp" line="68"/>
        <source>Accept clients from other computers</source>
        <translation>接受来自其他计算机的客户端</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_quickshare_dialog.cpp" line="76"/>
        <source>Restrict to specific addresses / subnets</source>
        <translation>限制为特定地址/子网</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_quickshare_dialog.cpp" line="80"/>
        <source>One per line: an address (192.168.1.10) or a CIDR subnet (192.168.1.0/24).</source>
        <translation>每行一个：地址 (192.168.1.10) 或 CIDR 子网 (192.168.1.0/24)。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_quickshare_dialog.cpp" line="87"/>
        <source>192.168.1.10
192.168.1.0/24</source>
        <translation>192.168.1.10
192.168.1.0/24</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_quickshare_dialog.cpp" line="137"/>
        <source>Only programs on this computer can connect.</source>
        <translation>只有本机上的程序可以连接。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_quickshare_dialog.cpp" line="139"/>
        <source>Unless you restrict it below, any computer that can reach this one on that TCP port can use %1.</source>
        <translation>除非在下面加以限制，任何能通过该 TCP 端口访问本机的计算机都可以使用 %1。</translation>
    </message>
    <message>
        <location filename="../../src/bridge/rfc2217_quickshare_dialog.cpp" line="143"/>
        <source>Unless you restrict it below, any computer that can reach this one on that TCP port can use %1, including changing its serial settings and DTR/RTS.</source>
        <translation>除非在下面加以限制，任何能通过该 TCP 端口访问本机的计算机都可以使用 %1，包括更改其串口设置和 DTR/RTS。</translation>
    </message>
</context>
<context>
    <name>ScriptEditor</name>
    <message>
        <location filename="../../src/scripting/script_editor.cpp" line="426"/>
        <source>Undo</source>
        <translation>撤销</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_editor.cpp" line="427"/>
        <source>Redo</source>
        <translation>重做</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_editor.cpp" line="429"/>
        <source>Cut</source>
        <translation>剪切</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_editor.cpp" line="430"/>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_editor.cpp" line="431"/>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_editor.cpp" line="433"/>
        <source>Select All</source>
        <translation>全选</translation>
    </message>
</context>
<context>
    <name>ScriptEngine</name>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="71"/>
        <source>timeout must be 0 (no limit) to 86400000 ms</source>
        <translation>超时必须为 0（不限）到 86400000 毫秒</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="94"/>
        <source>cannot send inside onStop: the run is over</source>
        <translation>不能在 onStop 中发送：运行已结束</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="103"/>
        <source>cannot send here: it was called from code that Lua runs for a C function</source>
        <translation>不能在此处发送：它是从 Lua 为 C 函数运行的代码中调用的</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="113"/>
        <source>onReceive queued more than %1 KB to send at once</source>
        <translation>onReceive 一次排队待发送的数据超过 %1 KB</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="158"/>
        <source>cannot wait inside %1</source>
        <translation>不能在 %1 中等待</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="160"/>
        <source>%1 cannot wait here: it was called from code that Lua runs for a C function, such as a table.sort comparator</source>
        <translation>%1 不能在此处等待：它是从 Lua 为 C 函数运行的代码（如 table.sort 的比较函数）中调用的</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="205"/>
        <source>the text to expect is empty</source>
        <translation>要等待的文本为空</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="264"/>
        <source>the list of texts is empty</source>
        <translation>文本列表为空</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="277"/>
        <source>%1: item %2 of the list is not a non-empty string</source>
        <translation>%1：列表第 %2 项不是非空字符串</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="297"/>
        <source>any of %1</source>
        <translation>%1 中任意一个</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="355"/>
        <source>line ending string or options table expected</source>
        <translation>应为行尾字符串或选项表</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="370"/>
        <source>there is no command library here</source>
        <translation>此处没有命令库</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="377"/>
        <source>command &quot;%1&quot;: %2</source>
        <translation>命令“%1”：%2</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="402"/>
        <source>fail() was called</source>
        <translation>调用了 fail()</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="565"/>
        <source>must be 1 to 65536 bytes</source>
        <translation>必须为 1 到 65536 字节</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="605"/>
        <source>must be 0 to 86400000 ms</source>
        <translation>必须为 0 到 86400000 毫秒</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="645"/>
        <source>This port also has Auto Reply rules switched on: the device may get two answers to one request.</source>
        <translation>此端口还开启了自动应答规则：设备的一个请求可能会收到两个应答。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="841"/>
        <source>unknown checksum &quot;%1&quot;; did you mean %2? (the full list of names is in the documentation)</source>
        <translation>未知的校验和“%1”；您是指 %2 吗？（完整的名称列表见文档）</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="844"/>
        <source>unknown checksum &quot;%1&quot; (the full list of names is in the documentation)</source>
        <translation>未知的校验和“%1”（完整的名称列表见文档）</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_api.cpp" line="860"/>
        <source>byte order must be &quot;le&quot; or &quot;be&quot;</source>
        <translation>字节序必须为 &quot;le&quot; 或 &quot;be&quot;</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="114"/>
        <source>port is read-only</source>
        <translation>port 是只读的</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="148"/>
        <source>__gc is not available in scripts</source>
        <translation>脚本中不能使用 __gc</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="287"/>
        <source>ran too long where it cannot pause (inside a function called by table.sort, string.gsub or a metamethod)</source>
        <translation>在无法暂停的位置运行时间过长（在 table.sort、string.gsub 或元方法调用的函数中）</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="382"/>
        <source>(error object is a %1 value)</source>
        <translation>（错误对象是 %1 值）</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="989"/>
        <location filename="../../src/scripting/script_engine.cpp" line="1888"/>
        <source>not enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1086"/>
        <source>onStop: %1</source>
        <translation>onStop：%1</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1131"/>
        <source>%1 ran for more than %L2 instructions without returning</source>
        <translation>%1 运行超过 %L2 条指令仍未返回</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1376"/>
        <source>called from line %1</source>
        <translation>调用自第 %1 行</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1412"/>
        <source>(no time limit)</source>
        <translation>（无时间限制）</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1413"/>
        <source>(%1 ms)</source>
        <translation>（%1 毫秒）</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1416"/>
        <source>sending</source>
        <translation>正在发送</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1418"/>
        <source>sleep %1 ms</source>
        <translation>休眠 %1 毫秒</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1426"/>
        <source>idle</source>
        <translation>空闲</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1427"/>
        <source>idle, answering with onReceive</source>
        <translation>空闲，由 onReceive 应答</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1464"/>
        <source>A script is already running.</source>
        <translation>已有脚本正在运行。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1554"/>
        <source>onReceive fell behind; bytes dropped: %1</source>
        <translation>onReceive 处理不及；丢弃字节数：%1</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1606"/>
        <source>timeout waiting for %1 (%2 ms)</source>
        <translation>等待 %1 超时（%2 毫秒）</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1674"/>
        <source>send failed: %1</source>
        <translation>发送失败：%1</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1674"/>
        <source>the port did not accept the data</source>
        <translation>端口未接受数据</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1697"/>
        <source>Too much output; lines left out: %1</source>
        <translation>输出过多；省略行数：%1</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1787"/>
        <source>Names are case-sensitive: did you mean %1?</source>
        <translation>名称区分大小写：您是指 %1 吗？</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1788"/>
        <source>Perhaps a typo: did you mean %1?</source>
        <translation>可能是拼写错误：您是指 %1 吗？</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1862"/>
        <source>This line has the full-width character &quot;%1&quot;, typed with a Chinese input method. Switch to the English input method and type it again.</source>
        <translation>此行含有用中文输入法输入的全角字符“%1”。请切换到英文输入法后重新输入。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="1866"/>
        <source>This line has a full-width character (a Chinese comma, quote, bracket or space). Switch to the English input method and type it again.</source>
        <translation>此行含有全角字符（中文逗号、引号、括号或空格）。请切换到英文输入法后重新输入。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="2060"/>
        <source>Lua writes elif as elseif.</source>
        <translation>Lua 中 elif 要写作 elseif。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="2063"/>
        <source>Lua has no +=, -= or ++: write x = x + 1.</source>
        <translation>Lua 没有 +=、-= 或 ++：请写 x = x + 1。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="2071"/>
        <source>Lua&apos;s booleans are lower case, true and false, and &apos;no value&apos; is nil.</source>
        <translation>Lua 的布尔值为小写的 true 和 false，“无值”为 nil。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="2075"/>
        <source>It has no value yet. Check the spelling (names are case-sensitive), or declare it at the top of the script with %1 = nil, or use local.</source>
        <translation>它还没有值。请检查拼写（名称区分大小写），或在脚本开头用 %1 = nil 声明它，或使用 local。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="2084"/>
        <source>A function is called that does not exist: check the spelling of its name, and that it is defined above this line.</source>
        <translation>调用了不存在的函数：请检查函数名的拼写，以及它是否在此行之前定义。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="2088"/>
        <source>sleep() and timeouts take whole milliseconds: write 1500, not 1.5.</source>
        <translation>sleep() 和超时以整毫秒计：请写 1500，而不是 1.5。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="2090"/>
        <source>Text is joined with .., not +: &quot;a&quot; .. &quot;b&quot;.</source>
        <translation>文本用 .. 连接，而不是 +：&quot;a&quot; .. &quot;b&quot;。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="2093"/>
        <source>A value is nil. The usual causes are a tryExpect or read that timed out, or a misspelt variable name.</source>
        <translation>某个值为 nil。常见原因是 tryExpect 或 read 超时，或变量名拼写错误。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="2096"/>
        <source>A backslash in a string must start an escape such as \r, \n or \x0D. Write regular expressions as long strings, [[like this]], so their backslashes are left alone.</source>
        <translation>字符串中的反斜杠必须开始一个转义序列，如 \r、\n 或 \x0D。正则表达式请写成长字符串，[[像这样]]，这样其中的反斜杠会保持原样。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="2100"/>
        <source>Lua comments start with --, not #.</source>
        <translation>Lua 的注释以 -- 开头，而不是 #。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="2102"/>
        <source>Lua writes &quot;not equal&quot; as ~=, not !=.</source>
        <translation>Lua 中“不等于”写作 ~=，而不是 !=。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="2104"/>
        <source>The items of a table are separated by commas: {1, 2, 3}.</source>
        <translation>表的各项之间用英文逗号分隔：{1, 2, 3}。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="2106"/>
        <source>An if, for, while or function is missing its end.</source>
        <translation>某个 if、for、while 或 function 缺少对应的 end。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_engine.cpp" line="2108"/>
        <source>Lua read a name where it expected a statement: check the spelling, and that a function call has its parentheses.</source>
        <translation>Lua 在应为语句的位置读到了一个名称：请检查拼写，以及函数调用是否带有括号。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_library_codec.cpp" line="120"/>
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
        <location filename="../../src/scripting/script_library_codec.cpp" line="132"/>
        <source>Cannot open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_library_codec.cpp" line="154"/>
        <source>Imported</source>
        <translation>已导入</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_library_codec.cpp" line="168"/>
        <location filename="../../src/scripting/script_library_codec.cpp" line="175"/>
        <source>Cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
</context>
<context>
    <name>ScriptRunner</name>
    <message>
        <location filename="../../src/scripting/script_runner.cpp" line="36"/>
        <source>A script is already running on this port.</source>
        <translation>此端口上已有脚本正在运行。</translation>
    </message>
</context>
<context>
    <name>ScriptWindow</name>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="79"/>
        <location filename="../../src/scripting/script_window.cpp" line="405"/>
        <location filename="../../src/scripting/script_window.cpp" line="455"/>
        <location filename="../../src/scripting/script_window_runs.cpp" line="590"/>
        <source>Scripts</source>
        <translation>脚本</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="130"/>
        <source>Run on:</source>
        <translation>运行于：</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="135"/>
        <source>The port the script sends to and reads from</source>
        <translation>脚本发送和读取所用的端口</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="145"/>
        <source>Run</source>
        <translation>运行</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="145"/>
        <source>Run the script on the chosen port (Ctrl+R)</source>
        <translation>在所选端口上运行脚本 (Ctrl+R)</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="146"/>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="147"/>
        <source>Stop the script running on the chosen port</source>
        <translation>停止在所选端口上运行的脚本</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="148"/>
        <source>Check</source>
        <translation>检查</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="149"/>
        <source>Check the script for syntax errors without running it</source>
        <translation>检查脚本的语法错误，但不运行</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="168"/>
        <source>New</source>
        <translation>新建</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="169"/>
        <source>Duplicate</source>
        <translation>复制</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="170"/>
        <source>Rename...</source>
        <translation>重命名...</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="171"/>
        <location filename="../../src/scripting/script_window.cpp" line="537"/>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="174"/>
        <source>Examples</source>
        <translation>示例</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="179"/>
        <source>Import...</source>
        <translation>导入...</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="179"/>
        <source>Add a .lua file to the library</source>
        <translation>将 .lua 文件添加到脚本库</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="181"/>
        <source>Export...</source>
        <translation>导出...</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="181"/>
        <source>Save the script as a .lua file</source>
        <translation>将脚本保存为 .lua 文件</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="201"/>
        <source>&lt;p&gt;&lt;b&gt;Scripts are for flows that need variables, loops, arithmetic or parsing binary replies.&lt;/b&gt;&lt;/p&gt;&lt;p&gt;If all you need is to send, wait and check the replies, a sequence in Tools &amp;gt; Command Library does it without programming.&lt;/p&gt;&lt;p&gt;Start with &lt;b&gt;New&lt;/b&gt;, or pick one of the &lt;b&gt;Examples&lt;/b&gt;.&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;脚本适用于需要变量、循环、运算或解析二进制应答的流程。&lt;/b&gt;&lt;/p&gt;&lt;p&gt;如果只需发送、等待并检查应答，工具 &amp;gt; 命令库中的序列无需编程即可完成。&lt;/p&gt;&lt;p&gt;从&lt;b&gt;新建&lt;/b&gt;开始，或选择一个&lt;b&gt;示例&lt;/b&gt;。&lt;/p&gt;</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="212"/>
        <source>Output</source>
        <translation>输出</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="215"/>
        <location filename="../../src/scripting/script_window_runs.cpp" line="523"/>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="249"/>
        <source>AT command regression</source>
        <translation>AT 命令回归测试</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="250"/>
        <source>Send AT commands, check the replies, print a summary</source>
        <translation>发送 AT 命令，检查应答，输出汇总</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="251"/>
        <source>Modbus RTU slave</source>
        <translation>Modbus RTU 从站</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="252"/>
        <source>Answer Modbus FC03 reads and FC06 writes from a register table</source>
        <translation>根据寄存器表应答 Modbus FC03 读和 FC06 写</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="253"/>
        <source>Answer PING with PONG</source>
        <translation>用 PONG 应答 PING</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="254"/>
        <source>The simplest onReceive: play a device that answers</source>
        <translation>最简单的 onReceive：扮演一个会应答的设备</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="405"/>
        <location filename="../../src/scripting/script_window.cpp" line="458"/>
        <location filename="../../src/scripting/script_window.cpp" line="574"/>
        <location filename="../../src/scripting/script_window.cpp" line="595"/>
        <location filename="../../src/scripting/script_window_runs.cpp" line="546"/>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="456"/>
        <source>The library holds up to %1 scripts. Delete one to make room.</source>
        <translation>脚本库最多容纳 %1 个脚本。请删除一个以腾出空间。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="489"/>
        <source>New script</source>
        <translation>新脚本</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="511"/>
        <source>Rename Script</source>
        <translation>重命名脚本</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="511"/>
        <source>Name:</source>
        <translation>名称：</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="535"/>
        <source>Delete Script</source>
        <translation>删除脚本</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="536"/>
        <source>Delete &quot;%1&quot;? Export it first if you may want it back.</source>
        <translation>删除“%1”？如果以后可能还要用，请先导出。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="537"/>
        <location filename="../../src/scripting/script_window_runs.cpp" line="593"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="566"/>
        <location filename="../../src/scripting/script_window.cpp" line="573"/>
        <source>Import Script</source>
        <translation>导入脚本</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="567"/>
        <source>Lua scripts (*.lua);;All files (*)</source>
        <translation>Lua 脚本 (*.lua);;所有文件 (*)</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="589"/>
        <location filename="../../src/scripting/script_window.cpp" line="594"/>
        <source>Export Script</source>
        <translation>导出脚本</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window.cpp" line="589"/>
        <source>Lua scripts (*.lua)</source>
        <translation>Lua 脚本 (*.lua)</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="211"/>
        <source>No port</source>
        <translation>没有端口</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="217"/>
        <source>Ready</source>
        <translation>就绪</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="226"/>
        <source>Running &quot;%1&quot; %2</source>
        <translation>正在运行“%1” %2</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="227"/>
        <source>Running &quot;%1&quot; %2 · %3</source>
        <translation>正在运行“%1” %2 · %3</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="234"/>
        <source>&quot;%1&quot; passed in %2 s</source>
        <translation>“%1”通过，用时 %2 秒</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="239"/>
        <source>&quot;%1&quot; failed at line %2</source>
        <translation>“%1”在第 %2 行失败</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="240"/>
        <source>&quot;%1&quot; failed</source>
        <translation>“%1”失败</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="243"/>
        <source>&quot;%1&quot; stopped: %2</source>
        <translation>“%1”已停止：%2</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="270"/>
        <source>There is no port to run the script on.</source>
        <translation>没有可运行脚本的端口。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="288"/>
        <source>✓ &quot;%1&quot;: no syntax errors.</source>
        <translation>✓ “%1”：没有语法错误。</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="322"/>
        <source>── &quot;%1&quot; on %2 · %3 ──</source>
        <translation>── “%1” 于 %2 · %3 ──</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="344"/>
        <location filename="../../src/scripting/script_window_runs.cpp" line="394"/>
        <source>✗ line %1: %2</source>
        <translation>✗ 第 %1 行：%2</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="364"/>
        <source>✓ passed in %1 s</source>
        <translation>✓ 通过，用时 %1 秒</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="369"/>
        <source>✗ failed at line %1 after %2 s</source>
        <translation>✗ 在第 %1 行失败，用时 %2 秒</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="370"/>
        <source>✗ failed after %1 s</source>
        <translation>✗ 失败，用时 %1 秒</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="374"/>
        <source>■ stopped after %1 s: %2</source>
        <translation>■ 在 %1 秒后停止：%2</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="407"/>
        <source>Hint: %1</source>
        <translation>提示：%1</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="461"/>
        <source>Click to go to the line</source>
        <translation>单击转到该行</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="513"/>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="515"/>
        <source>Select All</source>
        <translation>全选</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="517"/>
        <source>Copy All</source>
        <translation>全部复制</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="521"/>
        <source>Save As...</source>
        <translation>另存为...</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="535"/>
        <location filename="../../src/scripting/script_window_runs.cpp" line="544"/>
        <source>Save Output</source>
        <translation>保存输出</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="537"/>
        <source>Text files (*.txt);;All files (*)</source>
        <translation>文本文件 (*.txt);;所有文件 (*)</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="545"/>
        <source>Cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="590"/>
        <source>Stop the script before closing the window?</source>
        <translation>关闭窗口前停止脚本吗？</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="591"/>
        <source>Stop and Close</source>
        <translation>停止并关闭</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="592"/>
        <source>Keep Running</source>
        <translation>继续运行</translation>
    </message>
    <message>
        <location filename="../../src/scripting/script_window_runs.cpp" line="595"/>
        <source>Kept running, its lines stay in the port&apos;s receive view, and Tools &gt; Scripts shows it again and can stop it.</source>
        <translation>脚本继续运行，其输出行留在端口的接收视图中，工具 &gt; 脚本会再次显示它并可以停止它。</translation>
    </message>
</context>
<context>
    <name>SelectionSaveDialog</name>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="63"/>
        <source>Save Selection</source>
        <translation>保存选中内容</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="66"/>
        <source>C source (.c, .h)</source>
        <translation>C 源文件 (.c, .h)</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="67"/>
        <source>Hex dump (.txt)</source>
        <translation>十六进制转储 (.txt)</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="68"/>
        <source>Binary (.bin)</source>
        <translation>二进制 (.bin)</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="74"/>
        <source>#define NAME_LEN</source>
        <translation>#define NAME_LEN</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="75"/>
        <source>sizeof comment</source>
        <translation>sizeof 注释</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="76"/>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="77"/>
        <source>Include &lt;stdint.h&gt;</source>
        <translation>包含 &lt;stdint.h&gt;</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/export/export_dialogs.cpp" line="87"/>
        <source>%n byte(s) from %1</source>
        <translation>
            <numerusform>来自 %1 的 %n 个字节</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="91"/>
        <source>Format:</source>
        <translation>格式：</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="92"/>
        <source>Array name:</source>
        <translation>数组名：</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="94"/>
        <source>Bytes per line:</source>
        <translation>每行字节数：</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="95"/>
        <source>Length:</source>
        <translation>长度：</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="100"/>
        <source>Save...</source>
        <translation>保存...</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="106"/>
        <source>Preview</source>
        <translation>预览</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="179"/>
        <source>C source (*.c *.h)</source>
        <translation>C 源文件 (*.c *.h)</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="182"/>
        <source>Text files (*.txt)</source>
        <translation>文本文件 (*.txt)</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="185"/>
        <source>Binary files (*.bin)</source>
        <translation>二进制文件 (*.bin)</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="190"/>
        <source>All files (*)</source>
        <translation>所有文件 (*)</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="270"/>
        <source>Written as: %1</source>
        <translation>写入格式：%1</translation>
    </message>
</context>
<context>
    <name>SendQueue</name>
    <message>
        <location filename="../../src/port/send_queue.cpp" line="8"/>
        <source>%L1 bytes are more than a send queue holds (%L2 bytes); nothing was sent.</source>
        <translation>%L1 字节超出发送队列的容量（%L2 字节）；未发送任何内容。</translation>
    </message>
    <message>
        <location filename="../../src/port/send_queue.cpp" line="16"/>
        <source>The send queue is full: %L1 bytes still wait to be written and it holds at most %L2; the far end is not taking them. %L3 bytes were not sent.</source>
        <translation>发送队列已满：仍有 %L1 字节等待写出，队列最多容纳 %L2 字节；对端没有接收这些数据。%L3 字节未发送。</translation>
    </message>
</context>
<context>
    <name>SequenceBar</name>
    <message>
        <location filename="../../src/automation/sequence_bar.cpp" line="30"/>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_bar.cpp" line="58"/>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_bar.cpp" line="66"/>
        <source>Hide the result</source>
        <translation>隐藏结果</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_bar.cpp" line="103"/>
        <source>Sequence</source>
        <translation>序列</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_bar.cpp" line="112"/>
        <source>%1 · step %2/%3: %4 · %5</source>
        <translation>%1 · 第 %2/%3 步：%4 · %5</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/automation/sequence_bar.cpp" line="118"/>
        <source>%n failed</source>
        <translation>
            <numerusform>%n 步失败</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_bar.cpp" line="123"/>
        <source>%1 passed in %2</source>
        <translation>%1 通过，用时 %2</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_bar.cpp" line="129"/>
        <source>%1 failed at step %2 (%3): %4</source>
        <translation>%1 在第 %2 步（%3）失败：%4</translation>
    </message>
    <message>
        <location filename="../../src/automation/sequence_bar.cpp" line="137"/>
        <source>%1 stopped at step %2: %3</source>
        <translation>%1 在第 %2 步停止：%3</translation>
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
    <name>SequenceStepDialog</name>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="276"/>
        <source>Sequence Step</source>
        <translation>序列步骤</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="282"/>
        <source>Send a command</source>
        <translation>发送命令</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="283"/>
        <source>Wait</source>
        <translation>等待</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="284"/>
        <source>Expect a reply</source>
        <translation>期待应答</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="285"/>
        <source>Repeat</source>
        <translation>重复</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="286"/>
        <source>Label</source>
        <translation>标签</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="287"/>
        <source>Step:</source>
        <translation>步骤：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="304"/>
        <source>Copies a library command into this step. The step keeps its own copy, so the sequence still works when it is handed over.</source>
        <translation>将命令库中的一条命令复制到此步骤。步骤保留自己的副本，因此序列交给别人后仍能工作。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="317"/>
        <source>(type it below)</source>
        <translation>（在下方输入）</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="330"/>
        <source>Copy from library:</source>
        <translation>从命令库复制：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="341"/>
        <source>Pause for:</source>
        <translation>暂停时长：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="348"/>
        <source>Text</source>
        <translation>文本</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="349"/>
        <source>Hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="350"/>
        <source>Wildcard</source>
        <translation>通配符</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="351"/>
        <source>Regular expression</source>
        <translation>正则表达式</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="352"/>
        <source>Match:</source>
        <translation>匹配方式：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="355"/>
        <source>Pattern:</source>
        <translation>匹配模式：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="364"/>
        <source>No limit</source>
        <translation>不限</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="365"/>
        <source>Within:</source>
        <translation>时限：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="367"/>
        <source>If nothing matches in time, record the failure and go on</source>
        <translation>如果到时仍无匹配，记录失败并继续</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="369"/>
        <source>Looks at what the port received since the last Send step. A match uses up the bytes it covers.</source>
        <translation>检查端口自上一个发送步骤以来收到的数据。匹配会消耗它覆盖的字节。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="379"/>
        <source>The start of the sequence</source>
        <translation>序列开头</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="382"/>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="427"/>
        <source>Label &quot;%1&quot;</source>
        <translation>标签“%1”</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="384"/>
        <source>Go back to:</source>
        <translation>返回到：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="388"/>
        <source> times in all</source>
        <translation> 次（总计）</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="389"/>
        <source>Until stopped</source>
        <translation>直到停止</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="390"/>
        <source>Run the steps:</source>
        <translation>运行这些步骤：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="391"/>
        <source>The steps from the label down to this one run this many times in all; then the sequence carries on below.</source>
        <translation>从标签到此步骤的各步总共运行这么多次；然后序列继续执行下面的步骤。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="401"/>
        <source>e.g. retry</source>
        <translation>例如 retry</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="402"/>
        <source>Name:</source>
        <translation>名称：</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="404"/>
        <source>A place a Repeat step further down can go back to.</source>
        <translation>下方的重复步骤可以返回的位置。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="514"/>
        <source>Bytes in hex, e.g. 01 03 ?? ??. ?? matches any byte.</source>
        <translation>十六进制字节，例如 01 03 ?? ??。?? 匹配任意字节。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="517"/>
        <source>Text where * matches any run of bytes and ? exactly one.</source>
        <translation>文本，其中 * 匹配任意长度的字节串，? 恰好匹配一个字节。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="521"/>
        <source>A Perl-compatible regular expression, run over the received bytes.</source>
        <translation>Perl 兼容的正则表达式，作用于收到的字节。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="525"/>
        <source>Exact text. \r \n \t and \xHH stand for the bytes they name.</source>
        <translation>精确文本。\r \n \t 和 \xHH 表示它们所代表的字节。</translation>
    </message>
    <message>
        <location filename="../../src/automation/command_library_dialog_editors.cpp" line="537"/>
        <source>Valid.</source>
        <translation>有效。</translation>
    </message>
</context>
<context>
    <name>SerialPortWidget</name>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="19"/>
        <source>MainWindow</source>
        <translation>MainWindow</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="60"/>
        <source>Connection Settings</source>
        <translation>连接设置</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="73"/>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="81"/>
        <source>Receive Settings</source>
        <translation>接收设置</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="95"/>
        <location filename="../../src/terminal/serialportwidget.ui" line="199"/>
        <source>Text</source>
        <translation>文本</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="105"/>
        <location filename="../../src/terminal/serialportwidget.ui" line="209"/>
        <source>Hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="112"/>
        <source>Character encoding used to read the bytes arriving from the device. Log files are always written as UTF-8.</source>
        <translation>读取设备发来的字节所用的字符编码。日志文件始终以 UTF-8 写入。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="123"/>
        <source>Auto FL</source>
        <translation>自动换行</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="149"/>
        <location filename="../../src/terminal/serialportwidget.ui" line="256"/>
        <source>ms</source>
        <translation>毫秒</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="166"/>
        <source>Display Time</source>
        <translation>显示时间</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="185"/>
        <source>Send Settings</source>
        <translation>发送设置</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="216"/>
        <source>Character encoding used for the bytes sent to the device. Log files are always written as UTF-8.</source>
        <translation>发送到设备的字节所用的字符编码。日志文件始终以 UTF-8 写入。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="227"/>
        <source>Loop</source>
        <translation>循环</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="267"/>
        <source>Append Line Ending</source>
        <translation>追加行尾</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="288"/>
        <source>Enter Sends</source>
        <translation>回车发送</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="301"/>
        <source>Bytes sent when Enter is pressed in the receive terminal</source>
        <translation>在接收终端中按回车时发送的字节</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="312"/>
        <source>Append Checksum</source>
        <translation>追加校验和</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="325"/>
        <source>Checksum appended automatically after each sent frame</source>
        <translation>每个发送的帧后自动追加的校验和</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="336"/>
        <source>Display Send</source>
        <translation>显示发送</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="354"/>
        <source>Local Echo</source>
        <translation>本地回显</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="357"/>
        <source>Show keys typed into the receive terminal as they are sent. For devices that do not echo back; leave off when the device echoes, or every character appears twice.</source>
        <translation>在接收终端中输入的按键发送时即显示出来。用于不回显的设备；设备会回显时请关闭，否则每个字符会出现两次。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="375"/>
        <source>Line by Line</source>
        <translation>逐行发送</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="476"/>
        <source>Ctrl + Enter</source>
        <translation>Ctrl + Enter</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="479"/>
        <location filename="../../src/terminal/serialportwidget_connection.cpp" line="442"/>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="152"/>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="234"/>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.ui" line="482"/>
        <source>Ctrl+Return</source>
        <translation>Ctrl+Return</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.cpp" line="76"/>
        <source>Connections</source>
        <translation>连接</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.cpp" line="329"/>
        <location filename="../../src/terminal/serialportwidget.cpp" line="330"/>
        <source>the connection was lost</source>
        <translation>连接已断开</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/serialportwidget.cpp" line="369"/>
        <source>Sequence &quot;%1&quot; started, %n step(s)</source>
        <translation>
            <numerusform>序列“%1”已开始，共 %n 步</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.cpp" line="376"/>
        <source>Script &quot;%1&quot; started</source>
        <translation>脚本“%1”已开始</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget.cpp" line="384"/>
        <source>rule %1</source>
        <translation>规则 %1</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_connection.cpp" line="162"/>
        <source>the connection was closed</source>
        <translation>连接已关闭</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_connection.cpp" line="285"/>
        <source>The port keeps its previous settings: %1</source>
        <translation>端口保持原来的设置：%1</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_connection.cpp" line="352"/>
        <source>Serial Port %1 lost, waiting for it to come back...</source>
        <translation>串口 %1 已断开，正在等待其恢复...</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_connection.cpp" line="368"/>
        <source>Connection lost, reconnecting...</source>
        <translation>连接已断开，正在重新连接...</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_connection.cpp" line="382"/>
        <source>Reconnecting to %1:%2 ...</source>
        <translation>正在重新连接到 %1:%2 ...</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_connection.cpp" line="393"/>
        <source>TCP connection RESTORED</source>
        <translation>TCP 连接已恢复</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_connection.cpp" line="414"/>
        <source>Serial Port %1 RECONNECTED</source>
        <translation>串口 %1 已重新连接</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_connection.cpp" line="442"/>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="156"/>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="231"/>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_history.cpp" line="91"/>
        <source>1 older entry is archived, not deleted.</source>
        <translation>1 条较早的记录已归档，未删除。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_history.cpp" line="92"/>
        <source>%1 older entries are archived, not deleted.</source>
        <translation>%1 条较早的记录已归档，未删除。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_history.cpp" line="99"/>
        <source>Export as Text…</source>
        <translation>导出为文本…</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_log.cpp" line="23"/>
        <source>Select Log File</source>
        <translation>选择日志文件</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_log.cpp" line="24"/>
        <source>Log files (*.log);;All files (*.*);;Text files (*.txt)</source>
        <translation>日志文件 (*.log);;所有文件 (*.*);;文本文件 (*.txt)</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_log.cpp" line="48"/>
        <source>Logging is off: the log file of the project was not confirmed.</source>
        <translation>日志已关闭：项目的日志文件未获确认。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_log.cpp" line="77"/>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_log.cpp" line="77"/>
        <source>Please input correct log file name!</source>
        <translation>请输入正确的日志文件名！</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_log.cpp" line="114"/>
        <source>The project sets this port&apos;s log file to
%1
which is not a .log or .txt file. Create it and write this port&apos;s traffic to it?</source>
        <translation>项目将此端口的日志文件设为
%1
它不是 .log 或 .txt 文件。是否创建该文件并写入此端口的通信数据？</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_log.cpp" line="117"/>
        <source>The project sets this port&apos;s log file to
%1
which is not a Pelorin log. Append this port&apos;s traffic to it?</source>
        <translation>项目将此端口的日志文件设为
%1
它不是 Pelorin 日志。是否将此端口的通信数据追加到该文件？</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_log.cpp" line="120"/>
        <source>The project sets this port&apos;s log file to
%1
which is not a Pelorin log. Overwrite it with this port&apos;s traffic?</source>
        <translation>项目将此端口的日志文件设为
%1
它不是 Pelorin 日志。是否用此端口的通信数据覆盖该文件？</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_log.cpp" line="125"/>
        <source>Log File</source>
        <translation>日志文件</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_receive.cpp" line="182"/>
        <source>%L1 bytes not shown: the view fell behind</source>
        <translation>%L1 字节未显示：视图跟不上</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_receive.cpp" line="343"/>
        <source>A file transfer is running; the view cannot be paused.</source>
        <translation>正在传输文件；视图不能暂停。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_send.cpp" line="332"/>
        <source>Command &quot;%1&quot;: %2</source>
        <translation>命令“%1”：%2</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_send.cpp" line="343"/>
        <source>The connection did not accept the command.</source>
        <translation>连接未接受该命令。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_send.cpp" line="371"/>
        <source>The connection did not accept the command. %1</source>
        <translation>连接未接受该命令。%1</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_send.cpp" line="362"/>
        <location filename="../../src/terminal/serialportwidget_send.cpp" line="396"/>
        <location filename="../../src/terminal/serialportwidget_transfer.cpp" line="120"/>
        <source>The connection is not open.</source>
        <translation>连接未打开。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_send.cpp" line="367"/>
        <source>The connection did not accept the data.</source>
        <translation>连接未接受该数据。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_send.cpp" line="397"/>
        <source>The connection did not accept the data. %1</source>
        <translation>连接未接受该数据。%1</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_send.cpp" line="331"/>
        <source>Loop stopped. %1</source>
        <translation>循环发送已停止。%1</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_send.cpp" line="395"/>
        <source>Connecting... try again once the connection is up.</source>
        <translation>正在连接... 连接建立后请重试。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="89"/>
        <source>A file transfer is using this port. Sending data now would corrupt it.</source>
        <translation>有文件传输正在使用此端口。现在发送数据会损坏传输。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="92"/>
        <source>A file transfer is using this port. Changing the control lines would interrupt it.</source>
        <translation>有文件传输正在使用此端口。更改控制线会中断传输。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="96"/>
        <source>A file transfer is using this port. Changing the port settings would interrupt it.</source>
        <translation>有文件传输正在使用此端口。更改端口设置会中断传输。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="206"/>
        <source>TCP Server :%1</source>
        <translation>TCP 服务器 :%1</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="209"/>
        <source>TCP Client %1:%2</source>
        <translation>TCP 客户端 %1:%2</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="212"/>
        <source>UDP Server :%1</source>
        <translation>UDP 服务器 :%1</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="216"/>
        <source>UDP %1:%2</source>
        <translation>UDP %1:%2</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="219"/>
        <source>Remote Serial %1:%2</source>
        <translation>远程串口 %1:%2</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="223"/>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="225"/>
        <source>Live Relay %1</source>
        <translation>实时中继 %1</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="227"/>
        <source>Live Relay</source>
        <translation>实时中继</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="230"/>
        <source>Port %1</source>
        <translation>端口 %1</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="309"/>
        <source>failed to open the port</source>
        <translation>无法打开端口</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="334"/>
        <source>only a serial port has parameters</source>
        <translation>只有串口才有参数</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="419"/>
        <source>this port is not a remote serial port</source>
        <translation>此端口不是远程串口</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="421"/>
        <source>a file transfer is using the port</source>
        <translation>文件传输正在使用此端口</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="423"/>
        <source>the remote serial port is not connected</source>
        <translation>远程串口未连接</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="424"/>
        <source>the remote peer has not accepted RFC 2217 com-port control</source>
        <translation>远端尚未接受 RFC 2217 串口控制</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="433"/>
        <source>the connection to the remote serial port is not open</source>
        <translation>到远程串口的连接未打开</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="501"/>
        <source>+%1 more</source>
        <translation>另有 %1 个</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_services.cpp" line="502"/>
        <source>%1 — in use by %2</source>
        <translation>%1 — 正被 %2 使用</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_settings.cpp" line="100"/>
        <location filename="../../src/terminal/serialportwidget_settings.cpp" line="116"/>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_settings.cpp" line="117"/>
        <source>Checksum-8 (SUM)</source>
        <translation>Checksum-8 (SUM)</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_settings.cpp" line="118"/>
        <source>XOR (BCC)</source>
        <translation>XOR (BCC)</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_settings.cpp" line="119"/>
        <source>CRC-8</source>
        <translation>CRC-8</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_settings.cpp" line="120"/>
        <source>CRC-16/MODBUS</source>
        <translation>CRC-16/MODBUS</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_settings.cpp" line="121"/>
        <source>CRC-32</source>
        <translation>CRC-32</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="100"/>
        <source>EVEN</source>
        <translation>偶校验</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="103"/>
        <source>ODD</source>
        <translation>奇校验</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="106"/>
        <source>SPACE</source>
        <translation>空格校验</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="109"/>
        <source>MARK</source>
        <translation>标记校验</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="112"/>
        <source>NONE</source>
        <translation>无</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="119"/>
        <source>Hardware</source>
        <translation>硬件</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="122"/>
        <source>Xon/Xoff</source>
        <translation>Xon/Xoff</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="125"/>
        <source>OFF</source>
        <translation>关</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="128"/>
        <source>&lt;font color = green&gt; %1 OPENED, %2, %3, %4, %5, %6 &lt;/font&gt;</source>
        <translation>&lt;font color = green&gt; %1 已打开，%2，%3，%4，%5，%6 &lt;/font&gt;</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="155"/>
        <source>&lt;font color = red&gt; %1 CLOSED &lt;/font&gt;</source>
        <translation>&lt;font color = red&gt; %1 已关闭 &lt;/font&gt;</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="168"/>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="184"/>
        <source>The socket is not connected</source>
        <translation>套接字未连接</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="188"/>
        <source>The socket is performing a host name lookup.</source>
        <translation>套接字正在查找主机名。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="191"/>
        <source>The socket has started establishing a connection...</source>
        <translation>套接字已开始建立连接...</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="194"/>
        <source>Connection is established.</source>
        <translation>连接已建立。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="202"/>
        <source>UDP socket is bound to %1:%2.</source>
        <translation>UDP 套接字已绑定到 %1:%2。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="207"/>
        <source>The socket is bound to an address and port.</source>
        <translation>套接字已绑定到地址和端口。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="211"/>
        <source>For internal use only.</source>
        <translation>仅供内部使用。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="214"/>
        <source>The socket is about to close (data may still be waiting to be written).</source>
        <translation>套接字即将关闭（可能仍有数据等待写入）。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="230"/>
        <source>Waiting for Connections on %1:%2...</source>
        <translation>正在 %1:%2 上等待连接...</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="233"/>
        <source>Listening on %1:%2</source>
        <translation>正在监听 %1:%2</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="244"/>
        <source>Rx: %L1 Bytes</source>
        <translation>接收：%L1 字节</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_status.cpp" line="245"/>
        <source>Tx: %L1 Bytes</source>
        <translation>发送：%L1 字节</translation>
    </message>
    <message>
        <location filename="../../src/terminal/selection_actions.cpp" line="39"/>
        <source>The selection contains no received or sent data.</source>
        <translation>选中的内容不含收到或发送的数据。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/selection_actions.cpp" line="62"/>
        <source>Whole frames were used: the text view cannot map every character to its bytes. Switch the receive view to Hex for a byte-exact selection.</source>
        <translation>使用了完整的帧：文本视图无法把每个字符对应到它的字节。要精确到字节地选择，请将接收视图切换为十六进制。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/selection_actions.cpp" line="67"/>
        <source>Part of the selection is older than VYN keeps byte-exact and was left out.</source>
        <translation>选中内容中有一部分早于 VYN 按字节精确保存的范围，已被略去。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/selection_actions.cpp" line="83"/>
        <source>The selection is %1; copying is limited to %2. Use Save Selection As... instead.</source>
        <translation>选中内容为 %1；复制的上限是 %2。请改用“选中内容另存为...”。</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/selection_actions.cpp" line="98"/>
        <source>Copied %n byte(s) as hex.</source>
        <translation>
            <numerusform>已将 %n 个字节复制为十六进制。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/selection_actions.cpp" line="103"/>
        <source>Copied %n byte(s) as a hex dump.</source>
        <translation>
            <numerusform>已将 %n 个字节复制为十六进制转储。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/selection_actions.cpp" line="110"/>
        <source>Copied %n byte(s) as a C array.</source>
        <translation>
            <numerusform>已将 %n 个字节复制为 C 数组。</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/terminal/selection_actions.cpp" line="137"/>
        <location filename="../../src/terminal/selection_actions.cpp" line="152"/>
        <source>Save Selection</source>
        <translation>保存选中内容</translation>
    </message>
    <message>
        <location filename="../../src/terminal/selection_actions.cpp" line="153"/>
        <source>Could not save %1: %2</source>
        <translation>无法保存 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/terminal/selection_actions.cpp" line="158"/>
        <source>Saved %1.</source>
        <translation>已保存 %1。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_receivepane.cpp" line="52"/>
        <source>Stop bridging this port</source>
        <translation>停止桥接此端口</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_receivepane.cpp" line="138"/>
        <source>Those bytes are no longer in the receive view.</source>
        <translation>这些字节已不在接收视图中。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_selection.cpp" line="53"/>
        <source>Copy Selection As</source>
        <translation>将选中内容复制为</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_selection.cpp" line="56"/>
        <source>C Array</source>
        <translation>C 数组</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_selection.cpp" line="58"/>
        <source>Hex Dump</source>
        <translation>十六进制转储</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_selection.cpp" line="60"/>
        <source>Hex Bytes</source>
        <translation>十六进制字节</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_selection.cpp" line="63"/>
        <source>Save Selection As...</source>
        <translation>选中内容另存为...</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_selection.cpp" line="68"/>
        <source>Export Session...</source>
        <translation>导出会话...</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_selection.cpp" line="74"/>
        <source>Find...</source>
        <translation>查找...</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_selection.cpp" line="78"/>
        <source>Auto Reply...</source>
        <translation>自动应答...</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_selection.cpp" line="81"/>
        <source>Plot</source>
        <translation>绘图</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_selection.cpp" line="90"/>
        <source>Protocol Decode</source>
        <translation>协议解码</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="97"/>
        <source>Click to send a serial break (hold for longer)</source>
        <translation>单击发送串口 Break 信号（按住则更久）</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="100"/>
        <source>Lights while data is being sent or received. Clear &quot;Keep the remote port&apos;s own config&quot; to send a Break to the remote port.</source>
        <translation>正在发送或接收数据时点亮。取消勾选“保留远程端口自身的配置”即可向远程端口发送 Break。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="104"/>
        <source>Click to send a Break to the remote port (hold for longer)</source>
        <translation>单击向远程端口发送 Break（按住则更久）</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="106"/>
        <source>Lights while data is being sent or received</source>
        <translation>正在发送或接收数据时点亮</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="110"/>
        <source>Remote level reported by the RFC 2217 server</source>
        <translation>RFC 2217 服务器报告的远程电平</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="114"/>
        <source>Click to toggle the remote %1 output; the lamp lights after the RFC 2217 server confirms it</source>
        <translation>单击切换远程 %1 输出；RFC 2217 服务器确认后指示灯点亮</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="121"/>
        <source>RTS is managed automatically by RTS/CTS flow control</source>
        <translation>RTS 由 RTS/CTS 流控自动管理</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="122"/>
        <source>Click to toggle the RTS output</source>
        <translation>单击切换 RTS 输出</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="123"/>
        <source>Click to toggle the DTR output</source>
        <translation>单击切换 DTR 输出</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="195"/>
        <source>Asked the remote port for %1 %2; the lamp turns green when the server confirms it.</source>
        <translation>已请求远程端口将 %1 设为 %2；服务器确认后指示灯变绿。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="197"/>
        <source>high</source>
        <translation>高</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="197"/>
        <source>low</source>
        <translation>低</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="201"/>
        <source>The remote peer did not accept RFC 2217 com-port control, so %1 cannot be set from here.</source>
        <translation>远程对端不接受 RFC 2217 串口控制，因此无法从这里设置 %1。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="314"/>
        <source>The remote peer did not accept RFC 2217 com-port control, so Break cannot be sent.</source>
        <translation>远程对端不接受 RFC 2217 串口控制，因此无法发送 Break。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="321"/>
        <source>Sent Break to the remote port; it is released when you let go.</source>
        <translation>已向远程端口发送 Break；松开时释放。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="322"/>
        <source>Could not send Break: the connection is not open.</source>
        <translation>无法发送 Break：连接未打开。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="334"/>
        <source>The remote port is left under its own configuration. Clear &quot;Keep the remote port&apos;s own config&quot; to drive RTS, DTR and Break from here.</source>
        <translation>远程端口保持其自身的配置。取消勾选“保留远程端口自身的配置”即可从这里控制 RTS、DTR 和 Break。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="341"/>
        <source>RTS is driven by RTS/CTS flow control and cannot be set by hand.</source>
        <translation>RTS 由 RTS/CTS 流控驱动，不能手动设置。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_lines.cpp" line="345"/>
        <source>Control lines belong to a serial port. This connection does not have one.</source>
        <translation>控制线属于串口。此连接没有串口。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_transfer.cpp" line="118"/>
        <source>A file transfer is already running on this port.</source>
        <translation>此端口上已有文件传输在进行。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_transfer.cpp" line="123"/>
        <source>File transfer needs an ordered, reliable connection. UDP cannot provide one.</source>
        <translation>文件传输需要有序、可靠的连接，UDP 无法提供。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_transfer.cpp" line="125"/>
        <source>This port is part of a bridge link. Remove the link before transferring a file.</source>
        <translation>此端口属于一个桥接链路。请先移除该链路再传输文件。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_transfer.cpp" line="128"/>
        <source>The view is paused. Resume it before transferring a file.</source>
        <translation>视图已暂停。请先恢复再传输文件。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_transfer.cpp" line="132"/>
        <source>No client is connected yet.</source>
        <translation>尚无客户端连接。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_transfer.cpp" line="134"/>
        <source>Several clients are connected. Select the one to transfer with.</source>
        <translation>已连接多个客户端。请选择要与之传输的客户端。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_transfer.cpp" line="148"/>
        <source>YMODEM-G does not retransmit, so it needs hardware flow control (RTS/CTS). This connection has none.</source>
        <translation>YMODEM-G 不重传，因此需要硬件流控 (RTS/CTS)。此连接没有硬件流控。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_transfer.cpp" line="159"/>
        <source>The selected client is no longer connected.</source>
        <translation>所选客户端已断开连接。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_transfer.cpp" line="367"/>
        <source>a file transfer took the port over</source>
        <translation>文件传输接管了此端口</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="86"/>
        <source>%n rule(s)</source>
        <translation>
            <numerusform>%n 条规则</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="88"/>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="128"/>
        <source>playing dead</source>
        <translation>装死</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="89"/>
        <source>%n reply(s)</source>
        <translation>
            <numerusform>%n 次回复</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="90"/>
        <source>Auto reply</source>
        <translation>自动回复</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="93"/>
        <source>This port answers matching data by itself. Click to edit the rules.</source>
        <translation>此端口会自动应答匹配的数据。点击编辑规则。</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="113"/>
        <source>Auto reply %1: %n byte(s) sent</source>
        <translation>
            <numerusform>自动回复 %1：已发送 %n 字节</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="115"/>
        <source>Auto reply %1: %n byte(s) sent to %2</source>
        <translation>
            <numerusform>自动回复 %1：已向 %2 发送 %n 字节</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="125"/>
        <source>empty reply</source>
        <translation>空回复</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="131"/>
        <source>not the Nth match</source>
        <translation>不是第 N 次匹配</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="134"/>
        <source>dropped</source>
        <translation>已丢弃</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="140"/>
        <source>Auto reply %1: matched, no reply (%2)</source>
        <translation>自动回复 %1：已匹配，未回复（%2）</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="158"/>
        <source>A script is running on this port; stop it first.</source>
        <translation>此端口正在运行脚本，请先停止它。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="170"/>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="249"/>
        <source>stopped by the user</source>
        <translation>被用户停止</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="187"/>
        <source>Step %1 (%2): %3</source>
        <translation>第 %1 步（%2）：%3</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="204"/>
        <source>Sequence &quot;%1&quot; passed in %2 s</source>
        <translation>序列“%1”通过，用时 %2 秒</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="206"/>
        <source>Sequence &quot;%1&quot; failed at step %2 after %3 s: %4</source>
        <translation>序列“%1”在第 %2 步失败，用时 %3 秒：%4</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="209"/>
        <source>Sequence &quot;%1&quot; stopped at step %2 after %3 s: %4</source>
        <translation>序列“%1”在第 %2 步停止，用时 %3 秒：%4</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="225"/>
        <source>A sequence is running on this port; stop it first.</source>
        <translation>此端口正在运行序列，请先停止它。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="227"/>
        <source>A script is already running on this port.</source>
        <translation>此端口已有脚本在运行。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="273"/>
        <source>Script log lines are arriving faster than %1 a second; the rest are only in the Scripts window.</source>
        <translation>脚本日志每秒超过 %1 行；其余的只显示在脚本窗口中。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="299"/>
        <source>Script &quot;%1&quot; passed in %2 s</source>
        <translation>脚本“%1”通过，用时 %2 秒</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="302"/>
        <source>Script &quot;%1&quot; failed at line %2 after %3 s: %4</source>
        <translation>脚本“%1”在第 %2 行失败，用时 %3 秒：%4</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="306"/>
        <source>Script &quot;%1&quot; failed after %2 s: %3</source>
        <translation>脚本“%1”失败，用时 %2 秒：%3</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_automation.cpp" line="310"/>
        <source>Script &quot;%1&quot; stopped after %2 s: %3</source>
        <translation>脚本“%1”已停止，用时 %2 秒：%3</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_relay.cpp" line="30"/>
        <source>A new invite code is needed to reconnect this guest project.</source>
        <translation>需要新的邀请码才能重新连接此访客项目。</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_relay.cpp" line="68"/>
        <source>Joining with the invite code...</source>
        <translation>正在使用邀请码加入...</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_relay.cpp" line="72"/>
        <source>Opening the relay to %1...</source>
        <translation>正在打开到 %1 的中继...</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_relay.cpp" line="95"/>
        <source>Live Relay ended: %1</source>
        <translation>实时中继已结束：%1</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_relay.cpp" line="113"/>
        <source>no port chosen</source>
        <translation>未选择端口</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_relay.cpp" line="113"/>
        <source>invite code</source>
        <translation>邀请码</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_relay.cpp" line="117"/>
        <source>&lt;font color = green&gt;Live Relay · %1 · connected&lt;/font&gt;</source>
        <translation>&lt;font color = green&gt;实时中继 · %1 · 已连接&lt;/font&gt;</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_relay.cpp" line="119"/>
        <source>Live Relay · %1 · connecting</source>
        <translation>实时中继 · %1 · 正在连接</translation>
    </message>
    <message>
        <location filename="../../src/terminal/serialportwidget_relay.cpp" line="122"/>
        <source>&lt;font color = red&gt;Live Relay · %1 · closed&lt;/font&gt;</source>
        <translation>&lt;font color = red&gt;实时中继 · %1 · 已关闭&lt;/font&gt;</translation>
    </message>
</context>
<context>
    <name>SessionExportDialog</name>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="309"/>
        <source>Export Session</source>
        <translation>导出会话</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="311"/>
        <source>Focused port (%1)</source>
        <translation>当前端口 (%1)</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/export/export_dialogs.cpp" line="313"/>
        <source>All ports (%n)</source>
        <translation>
            <numerusform>所有端口 (%n)</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="322"/>
        <source>CSV (Excel)</source>
        <translation>CSV (Excel)</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="323"/>
        <source>JSON Lines (for scripts and replay)</source>
        <translation>JSON Lines（用于脚本和回放）</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="324"/>
        <location filename="../../src/export/export_dialogs.cpp" line="334"/>
        <source>Text</source>
        <translation>文本</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="328"/>
        <source>Escaped ASCII</source>
        <translation>转义 ASCII</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="329"/>
        <source>Decode with the port&apos;s encoding</source>
        <translation>按端口的编码解码</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="333"/>
        <source>Hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="336"/>
        <source>Only data after the last Clear</source>
        <translation>仅导出最后一次清除之后的数据</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="345"/>
        <source>Ports:</source>
        <translation>端口：</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="346"/>
        <source>Format:</source>
        <translation>格式：</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="347"/>
        <source>Text column:</source>
        <translation>文本列：</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="348"/>
        <source>Data as:</source>
        <translation>数据显示为：</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="352"/>
        <source>Export...</source>
        <translation>导出...</translation>
    </message>
    <message numerus="yes">
        <location filename="../../src/export/export_dialogs.cpp" line="384"/>
        <source>%1 holds %n record(s) (%2) since %3.</source>
        <translation>
            <numerusform>%1 自 %3 起保存了 %n 条记录 (%2)。</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="387"/>
        <source>%1 holds no records yet.</source>
        <translation>%1 尚无记录。</translation>
    </message>
    <message>
        <location filename="../../src/export/export_dialogs.cpp" line="391"/>
        <source>Older data was dropped: VYN keeps the most recent %1 per port.</source>
        <translation>较早的数据已被丢弃：VYN 每个端口只保留最近的 %1。</translation>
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
    <name>SessionSyncCoordinator</name>
    <message>
        <location filename="../../src/cloud/session_sync_coordinator.cpp" line="198"/>
        <source>Sign in has expired.</source>
        <translation>登录已过期。</translation>
    </message>
</context>
<context>
    <name>SetConfigFilePathDialog</name>
    <message>
        <location filename="../../src/settings/setconfigfilepathdialog.ui" line="7"/>
        <source>Pelorin</source>
        <translation>Pelorin</translation>
    </message>
    <message>
        <location filename="../../src/settings/setconfigfilepathdialog.ui" line="12"/>
        <source>This is the first time that you have run this version of Pelorin. Pelorin needs to set a folder where configuration data can be stored.</source>
        <translation>这是您第一次运行此版本的 Pelorin。Pelorin 需要设置一个用于存储配置数据的文件夹。</translation>
    </message>
    <message>
        <location filename="../../src/settings/setconfigfilepathdialog.ui" line="19"/>
        <source>Please specify a folder below.</source>
        <translation>请在下方指定文件夹。</translation>
    </message>
    <message>
        <location filename="../../src/settings/setconfigfilepathdialog.ui" line="25"/>
        <source>Pressing Cancel will end the application without setting the configuration folder.</source>
        <translation>按“取消”将结束程序，不设置配置文件夹。</translation>
    </message>
    <message>
        <location filename="../../src/settings/setconfigfilepathdialog.ui" line="36"/>
        <source>...</source>
        <translation>...</translation>
    </message>
</context>
<context>
    <name>SettingsFile</name>
    <message>
        <location filename="../../src/port/settings_file.cpp" line="27"/>
        <source>The settings could not be written completely.</source>
        <translation>设置未能完整写入。</translation>
    </message>
    <message>
        <location filename="../../src/port/settings_file.cpp" line="87"/>
        <source>%1 is not a settings file.</source>
        <translation>%1 不是设置文件。</translation>
    </message>
</context>
<context>
    <name>SettingsPanel</name>
    <message>
        <location filename="../../src/settings/settingspanel.cpp" line="146"/>
        <source>Remote Serial (RFC 2217)</source>
        <translation>远程串口 (RFC 2217)</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel.cpp" line="147"/>
        <source>Remote Serial (Live Relay)</source>
        <translation>远程串口（实时中继）</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel.cpp" line="175"/>
        <location filename="../../src/settings/settingspanel.cpp" line="185"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="585"/>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel.cpp" line="185"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="587"/>
        <source>Checksum-8 (SUM)</source>
        <translation>Checksum-8 (SUM)</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel.cpp" line="185"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="588"/>
        <source>XOR (BCC)</source>
        <translation>XOR (BCC)</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel.cpp" line="186"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="589"/>
        <source>CRC-8</source>
        <translation>CRC-8</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel.cpp" line="186"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="590"/>
        <source>CRC-16/MODBUS</source>
        <translation>CRC-16/MODBUS</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel.cpp" line="186"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="591"/>
        <source>CRC-32</source>
        <translation>CRC-32</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel.cpp" line="545"/>
        <source>RTS is managed automatically by RTS/CTS flow control</source>
        <translation>RTS 由 RTS/CTS 流控自动管理</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel.cpp" line="546"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="515"/>
        <source>Set the RTS output now, or apply it when the port opens</source>
        <translation>立即设置 RTS 输出，或在端口打开时应用</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel.cpp" line="744"/>
        <source>Select Log File</source>
        <translation>选择日志文件</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel.cpp" line="880"/>
        <source>Please input correct log file name!</source>
        <translation>请输入正确的日志文件名！</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="491"/>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="493"/>
        <source>Port </source>
        <translation>端口 </translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="495"/>
        <source>Receive</source>
        <translation>接收</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="497"/>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="499"/>
        <source>Log</source>
        <translation>日志</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="501"/>
        <source>Display</source>
        <translation>显示</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="503"/>
        <source>Port</source>
        <comment>serial</comment>
        <translation>端口</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="504"/>
        <source>Mode</source>
        <translation>模式</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="505"/>
        <source>Baudrate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="506"/>
        <source>Data Bits</source>
        <translation>数据位</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="507"/>
        <source>Flow Type</source>
        <translation>流控</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="508"/>
        <source>Stop Bits</source>
        <translation>停止位</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="509"/>
        <source>Parity</source>
        <translation>校验位</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="510"/>
        <source>Control Lines</source>
        <translation>控制线</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="511"/>
        <source>DTR</source>
        <translation>DTR</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="512"/>
        <source>Set the DTR output now, or apply it when the port opens</source>
        <translation>立即设置 DTR 输出，或在端口打开时应用</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="514"/>
        <source>RTS</source>
        <translation>RTS</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="517"/>
        <source>Host</source>
        <translation>主机</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="518"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="540"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="542"/>
        <source>Port</source>
        <comment>network</comment>
        <translation>端口</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="519"/>
        <source>Device</source>
        <translation>设备</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="521"/>
        <source>Choose a remote computer...</source>
        <translation>选择远程计算机...</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="522"/>
        <source>Remote port</source>
        <translation>远程端口</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="524"/>
        <source>Choose a serial port...</source>
        <translation>选择串口...</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="525"/>
        <source>Browse...</source>
        <translation>浏览...</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="526"/>
        <source>List the devices bound to your account and the ports they are willing to share.</source>
        <translation>列出绑定到您账户的设备及其愿意共享的端口。</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="530"/>
        <source>Keep the remote port&apos;s own config</source>
        <translation>保留远程端口自身的配置</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="531"/>
        <source>Send no parameters. Clear this only to take over the remote port&apos;s baud rate and framing.</source>
        <translation>不发送任何参数。只有要接管远程端口的波特率和帧格式时才取消勾选。</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="534"/>
        <source>Remote baudrate</source>
        <translation>远程波特率</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="535"/>
        <source>Remote data bits</source>
        <translation>远程数据位</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="536"/>
        <source>Remote flow control</source>
        <translation>远程流控</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="537"/>
        <source>Remote stop bits</source>
        <translation>远程停止位</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="538"/>
        <source>Remote parity</source>
        <translation>远程校验位</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="539"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="541"/>
        <source>Bind</source>
        <translation>绑定</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="543"/>
        <source>Dest Host</source>
        <translation>目标主机</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="544"/>
        <source>Dest Port</source>
        <translation>目标端口</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="545"/>
        <source>Local Port</source>
        <translation>本地端口</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="547"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="563"/>
        <source>Text</source>
        <translation>文本</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="548"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="564"/>
        <source>Hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="549"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="565"/>
        <source>Encoding:</source>
        <translation>编码：</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="550"/>
        <source>Character encoding used to read the bytes arriving from the device. Log files are always written as UTF-8.</source>
        <translation>读取设备发来的字节所用的字符编码。日志文件始终以 UTF-8 写入。</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="553"/>
        <source>Auto feed ending</source>
        <translation>自动换行结尾</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="554"/>
        <source>Minimal Interval:</source>
        <translation>最小间隔：</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="555"/>
        <source>ms</source>
        <translation>毫秒</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="556"/>
        <source>Line Mode:</source>
        <translation>行模式：</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="557"/>
        <source>Display Time</source>
        <translation>显示时间</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="558"/>
        <source>Rx Time Format: </source>
        <translation>接收时间格式： </translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="559"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="561"/>
        <source>[22:55:59.987] </source>
        <translation>[22:55:59.987] </translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="560"/>
        <source>Tx Time Format: </source>
        <translation>发送时间格式： </translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="566"/>
        <source>Character encoding used for the bytes sent to the device. Log files are always written as UTF-8.</source>
        <translation>发送到设备的字节所用的字符编码。日志文件始终以 UTF-8 写入。</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="569"/>
        <source>Loop </source>
        <translation>循环 </translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="570"/>
        <source>Append Line Ending</source>
        <translation>追加行尾</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="571"/>
        <source>Enter Sends</source>
        <translation>回车发送</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="572"/>
        <source>Bytes sent when Enter is pressed in the receive terminal</source>
        <translation>在接收终端中按回车时发送的字节</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="574"/>
        <source>Display Send</source>
        <translation>显示发送</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="575"/>
        <source>Local Echo</source>
        <translation>本地回显</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="576"/>
        <source>Show keys typed into the receive terminal as they are sent. For devices that do not echo back; leave off when the device echoes, or every character appears twice.</source>
        <translation>在接收终端中输入的按键发送时即显示出来。用于不回显的设备；设备会回显时请关闭，否则每个字符会出现两次。</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="581"/>
        <source>Comment Support</source>
        <translation>支持注释</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="583"/>
        <source>Format Send</source>
        <translation>格式化发送</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="584"/>
        <source>Append Checksum</source>
        <translation>追加校验和</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="592"/>
        <source>Checksum appended automatically after each sent frame</source>
        <translation>每个发送的帧后自动追加的校验和</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="595"/>
        <source>Escape Sequences (\n \r \xHH)</source>
        <translation>转义序列 (\n \r \xHH)</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="596"/>
        <source>Text mode only. \n \r \t \0 \a \b \f \v \e stand for the control characters, \xHH for any byte, \\ for a backslash. An unknown escape refuses the frame instead of guessing.</source>
        <translation>仅限文本模式。\n \r \t \0 \a \b \f \v \e 表示控制字符，\xHH 表示任意字节，\\ 表示反斜杠。未知的转义会拒绝该帧，而不是猜测。</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="602"/>
        <source>Save Log Message</source>
        <translation>保存日志消息</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="603"/>
        <source>Log file name </source>
        <translation>日志文件名 </translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="604"/>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="605"/>
        <source>Log file name result: </source>
        <translation>日志文件名结果： </translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="606"/>
        <source>Log File Name</source>
        <translation>日志文件名</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="607"/>
        <source>Log Behavior</source>
        <translation>日志行为</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="608"/>
        <source>Append to file</source>
        <translation>追加到文件</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="609"/>
        <source>Overwrite file</source>
        <translation>覆盖文件</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="610"/>
        <source>Prompt for filename</source>
        <translation>提示输入文件名</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="612"/>
        <source>Start log upon connect</source>
        <translation>连接时开始记录日志</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="614"/>
        <source>Timestamp each line</source>
        <translation>每行加时间戳</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="615"/>
        <source>Timestamp</source>
        <translation>时间戳</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="617"/>
        <source>Timestamp line each hour</source>
        <translation>每小时写一行时间戳</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="619"/>
        <source>Start new log at rotate time</source>
        <translation>在轮换时间开始新日志</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="621"/>
        <source>(must use %D in log file name)</source>
        <translation>（日志文件名中必须使用 %D）</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="623"/>
        <source>Start new log at rotate size</source>
        <translation>达到轮换大小时开始新日志</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="624"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="632"/>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="625"/>
        <source>%S - session name; 
%Y - four-digit year; %y - two-digit year; %M - two-digit month; %D - two-digit day of the month;
%h - two-digit hour; %m - two-digit minute; %s - two-digit seconds; %z - three-digit milliseconds </source>
        <translation>%S - 会话名称；
%Y - 四位年份；%y - 两位年份；%M - 两位月份；%D - 两位日期；
%h - 两位小时；%m - 两位分钟；%s - 两位秒；%z - 三位毫秒 </translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="631"/>
        <source> Display Buffer Size </source>
        <translation> 显示缓冲区大小 </translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="633"/>
        <source>Font </source>
        <translation>字体 </translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="634"/>
        <source>Font...</source>
        <translation>字体...</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="636"/>
        <source>Format Display Color</source>
        <translation>格式化显示颜色</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="637"/>
        <source>Receive Text Color </source>
        <translation>接收文本颜色 </translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="638"/>
        <location filename="../../src/settings/settingspanel_form.cpp" line="640"/>
        <source>Color...</source>
        <translation>颜色...</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="639"/>
        <source>Send Text Color </source>
        <translation>发送文本颜色 </translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="642"/>
        <source>Show TX/RX and control line indicators</source>
        <translation>显示 TX/RX 和控制线指示灯</translation>
    </message>
    <message>
        <location filename="../../src/settings/settingspanel_form.cpp" line="643"/>
        <source>Show the TX/RX activity and RTS/CTS/DTR/DSR/DCD/RI control-line lights in the connection settings group; the control lines appear for serial connections only</source>
        <translation>在连接设置分组中显示 TX/RX 活动灯和 RTS/CTS/DTR/DSR/DCD/RI 控制线指示灯；控制线仅对串口连接显示</translation>
    </message>
</context>
<context>
    <name>TcpListenerEndpoint</name>
    <message>
        <location filename="../../src/bridge/tcp_listener_endpoint.cpp" line="17"/>
        <source>Refused %1: %2</source>
        <translation>已拒绝 %1：%2</translation>
    </message>
    <message>
        <location filename="../../src/bridge/tcp_listener_endpoint.cpp" line="46"/>
        <source>TCP :%1 (built-in)</source>
        <translation>TCP :%1（内置）</translation>
    </message>
    <message>
        <location filename="../../src/bridge/tcp_listener_endpoint.cpp" line="60"/>
        <source>Cannot listen on TCP port %1: %2</source>
        <translation>无法在 TCP 端口 %1 上监听：%2</translation>
    </message>
</context>
<context>
    <name>TemplateStreamDecoder</name>
    <message>
        <location filename="../../src/decode/frame_splitter.cpp" line="520"/>
        <source>Data</source>
        <translation>数据</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_splitter.cpp" line="538"/>
        <source>1 unrecognized byte</source>
        <translation>1 个无法识别的字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_splitter.cpp" line="538"/>
        <source>%1 unrecognized bytes</source>
        <translation>%1 个无法识别的字节</translation>
    </message>
    <message>
        <location filename="../../src/decode/frame_splitter.cpp" line="542"/>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
</context>
<context>
    <name>ToolBox</name>
    <message>
        <location filename="../../src/app/toolbox.ui" line="6"/>
        <source>Toolbox</source>
        <translation>工具箱</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="8"/>
        <source>Converter</source>
        <translation>转换器</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="9"/>
        <source>Input</source>
        <translation>输入</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="12"/>
        <source>Hex to Text</source>
        <translation>十六进制转文本</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="12"/>
        <source>Always UTF-8. This tool is independent of the encoding a port is configured with.</source>
        <translation>始终为 UTF-8。此工具与端口配置的编码无关。</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="12"/>
        <source>Text to Hex</source>
        <translation>文本转十六进制</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="13"/>
        <source>Output</source>
        <translation>输出</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="15"/>
        <source>Copy Output</source>
        <translation>复制输出</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="17"/>
        <source>CRC Calculator</source>
        <translation>CRC 计算器</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="18"/>
        <source>Input format</source>
        <translation>输入格式</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="18"/>
        <source>Text (UTF-8)</source>
        <translation>文本 (UTF-8)</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="18"/>
        <location filename="../../src/app/toolbox.ui" line="30"/>
        <source>Hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="21"/>
        <source>Parameters</source>
        <translation>参数</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="22"/>
        <source>Algorithm</source>
        <translation>算法</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="23"/>
        <source>Width</source>
        <translation>宽度</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="24"/>
        <source>Polynomial (hex)</source>
        <translation>多项式（十六进制）</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="25"/>
        <source>Initial value (hex)</source>
        <translation>初始值（十六进制）</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="26"/>
        <source>Final XOR (hex)</source>
        <translation>结果异或值（十六进制）</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="27"/>
        <source>Reflect input</source>
        <translation>输入反转</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="27"/>
        <source>Reflect output</source>
        <translation>输出反转</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="29"/>
        <source>Result</source>
        <translation>结果</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="30"/>
        <source>Base</source>
        <translation>进制</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="30"/>
        <source>Dec</source>
        <translation>十进制</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="30"/>
        <source>Oct</source>
        <translation>八进制</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="30"/>
        <source>Bin</source>
        <translation>二进制</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="30"/>
        <source>Copy Value</source>
        <translation>复制数值</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="31"/>
        <source>Wire bytes</source>
        <translation>线路字节</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="32"/>
        <source>Byte order</source>
        <translation>字节序</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="32"/>
        <source>Big-endian</source>
        <translation>大端</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="32"/>
        <source>Little-endian</source>
        <translation>小端</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="32"/>
        <source>Copy Bytes</source>
        <translation>复制字节</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="34"/>
        <source>Insert Frame into Send</source>
        <translation>将帧插入发送框</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.ui" line="34"/>
        <source>Calculate</source>
        <translation>计算</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.cpp" line="67"/>
        <source>Hex input must contain complete bytes.</source>
        <translation>十六进制输入必须由完整的字节组成。</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.cpp" line="68"/>
        <source>Invalid hex character at position %1.</source>
        <translation>位置 %1 处有无效的十六进制字符。</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.cpp" line="101"/>
        <source>Custom</source>
        <translation>自定义</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.cpp" line="223"/>
        <source>Width must be between 1 and 64.</source>
        <translation>宽度必须在 1 到 64 之间。</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.cpp" line="234"/>
        <location filename="../../src/app/toolbox.cpp" line="243"/>
        <location filename="../../src/app/toolbox.cpp" line="248"/>
        <source>%1 must be a hexadecimal value that fits the width.</source>
        <translation>%1必须是符合宽度的十六进制值。</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.cpp" line="234"/>
        <source>Polynomial</source>
        <translation>多项式</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.cpp" line="238"/>
        <source>Polynomial must not be zero.</source>
        <translation>多项式不能为零。</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.cpp" line="243"/>
        <source>Initial value</source>
        <translation>初始值</translation>
    </message>
    <message>
        <location filename="../../src/app/toolbox.cpp" line="248"/>
        <source>Final XOR</source>
        <translation>结果异或值</translation>
    </message>
</context>
<context>
    <name>WireTextCodecRegistry</name>
    <message>
        <location filename="../../src/port/wire_text_codec.cpp" line="474"/>
        <source>The character &apos;%1&apos; cannot be encoded as %2. Change the encoding or edit the message.</source>
        <translation>字符“%1”无法按 %2 编码。请更改编码或修改消息。</translation>
    </message>
    <message>
        <location filename="../../src/port/wire_text_codec.cpp" line="484"/>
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
        <location filename="../../src/transfer/xfer_file_io.cpp" line="19"/>
        <source>Could not write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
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
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="343"/>
        <source>Cancelled.</source>
        <translation>已取消。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="373"/>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="555"/>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="622"/>
        <source>Gave up after %1 retries.</source>
        <translation>重试 %1 次后放弃。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="393"/>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="644"/>
        <source>The device cancelled the transfer.</source>
        <translation>设备取消了传输。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="434"/>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="468"/>
        <source>The device reported an error. YMODEM-G cannot resend a block, so the transfer has been abandoned.</source>
        <translation>设备报告了错误。YMODEM-G 无法重发数据块，因此已放弃传输。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="505"/>
        <source>The file changed while it was being sent.</source>
        <translation>文件在发送过程中发生了变化。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="519"/>
        <source>Could not read the file being sent.</source>
        <translation>无法读取正在发送的文件。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="537"/>
        <source>The device did not request the transfer. Check that it is waiting to receive and that the baud rate matches.</source>
        <translation>设备未请求传输。请检查设备是否在等待接收，以及波特率是否一致。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="547"/>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="565"/>
        <source>The device stopped responding. YMODEM-G has no retransmission, so the transfer has failed.</source>
        <translation>设备停止了响应。YMODEM-G 没有重传机制，因此传输失败。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="581"/>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="733"/>
        <source>Could not create the destination file.</source>
        <translation>无法创建目标文件。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="600"/>
        <source>The device did not start sending. Check that it is ready to send and that the baud rate matches.</source>
        <translation>设备未开始发送。请检查设备是否已准备好发送，以及波特率是否一致。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="618"/>
        <source>The device stopped sending. YMODEM-G cannot recover, so the transfer has failed.</source>
        <translation>设备停止了发送。YMODEM-G 无法恢复，因此传输失败。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="672"/>
        <source>A block failed its checksum. YMODEM-G cannot ask for it again, so the transfer has failed.</source>
        <translation>一个数据块校验失败。YMODEM-G 无法要求重发，因此传输失败。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="677"/>
        <source>Data kept failing its checksum. This is usually a baud rate mismatch or line noise.</source>
        <translation>数据反复校验失败。通常是波特率不一致或线路噪声所致。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="720"/>
        <source>The device sent a malformed file header.</source>
        <translation>设备发送的文件头格式错误。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="727"/>
        <source>The device offered a %1 byte file, which is over the receive limit.</source>
        <translation>设备要发送 %1 字节的文件，超过了接收上限。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="756"/>
        <source>Writing to disk failed.</source>
        <translation>写入磁盘失败。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="761"/>
        <source>Received %1 bytes without an end of transfer. XMODEM has no length field, so there is no way to tell when it should stop.</source>
        <translation>已接收 %1 字节，仍未收到传输结束。XMODEM 没有长度字段，无法判断何时应当停止。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="771"/>
        <source>Block %1 arrived when block %2 was expected; the transfer is out of step.</source>
        <translation>应收到第 %2 块，却收到了第 %1 块；传输已失步。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="794"/>
        <source>The device ended the file after %1 of %2 bytes.</source>
        <translation>设备在 %2 字节中只发送了 %1 字节后就结束了文件。</translation>
    </message>
    <message>
        <location filename="../../src/transfer/xfer_xmodem.cpp" line="805"/>
        <source>The data was received but could not be saved.</source>
        <translation>数据已接收，但无法保存。</translation>
    </message>
</context>
<context>
    <name>ZipWriter</name>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="95"/>
        <source>The output is not open for writing.</source>
        <translation>输出未以写入方式打开。</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="97"/>
        <source>Could not write the archive: %1</source>
        <translation>无法写入压缩包：%1</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="188"/>
        <location filename="../../src/export/zip_writer.cpp" line="393"/>
        <source>The archive is already finished.</source>
        <translation>压缩包已完成。</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="190"/>
        <location filename="../../src/export/zip_writer.cpp" line="395"/>
        <source>The entry %1 is still being written.</source>
        <translation>条目 %1 仍在写入中。</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="197"/>
        <source>Invalid entry name: %1</source>
        <translation>无效的条目名：%1</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="199"/>
        <source>Duplicate entry name: %1</source>
        <translation>重复的条目名：%1</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="219"/>
        <location filename="../../src/export/zip_writer.cpp" line="316"/>
        <source>The entry %1 is too large.</source>
        <translation>条目 %1 过大。</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="221"/>
        <location filename="../../src/export/zip_writer.cpp" line="302"/>
        <source>The archive has too many entries.</source>
        <translation>压缩包中的条目过多。</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="266"/>
        <source>The archive would be too large.</source>
        <translation>压缩包将会过大。</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="313"/>
        <location filename="../../src/export/zip_writer.cpp" line="369"/>
        <source>No entry is being written.</source>
        <translation>没有正在写入的条目。</translation>
    </message>
    <message>
        <location filename="../../src/export/zip_writer.cpp" line="328"/>
        <location filename="../../src/export/zip_writer.cpp" line="355"/>
        <source>Could not compress the entry %1.</source>
        <translation>无法压缩条目 %1。</translation>
    </message>
</context>
</TS>
