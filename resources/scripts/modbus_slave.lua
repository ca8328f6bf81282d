-- Plays a Modbus RTU slave: address 1 with sixteen holding registers, preset to
-- their address x 100. Answers function 03 (read 1 to 125 registers) and 06
-- (write one register); anything else gets an exception reply. Run it, then poll
-- the port from your Modbus master.
local SLAVE = 1
local registers = {}
for address = 0, 15 do
    registers[address] = address * 100
end

local pending = ""

local function word(bytes, at)
    return bytes:byte(at) * 256 + bytes:byte(at + 1)
end

local function reply(body)
    send(appendChecksum(body, "crc16modbus"))
end

local function exception(functionCode, code)
    reply(string.char(SLAVE, functionCode | 0x80, code))
end

local function handle(frame)
    local functionCode = frame:byte(2)
    local first, value = word(frame, 3), word(frame, 5)
    if functionCode == 3 then
        if value < 1 or value > 125 then
            exception(functionCode, 3)
            log(string.format("read of %d registers refused: 1 to 125 allowed", value))
        elseif first + value > 16 then
            exception(functionCode, 2)
            log(string.format("read of registers %d to %d refused: 0 to 15 exist",
                first, first + value - 1))
        else
            local data = {}
            for address = first, first + value - 1 do
                data[#data + 1] = string.char(registers[address] >> 8, registers[address] & 0xFF)
            end
            reply(string.char(SLAVE, 3, value * 2) .. table.concat(data))
            log(string.format("read %d register(s) from %d", value, first))
        end
    elseif functionCode == 6 then
        if first > 15 then
            exception(functionCode, 2)
            log(string.format("write to register %d refused: 0 to 15 exist", first))
        else
            registers[first] = value
            send(frame) -- a write is answered with the request itself
            log(string.format("wrote %d to register %d", value, first))
        end
    else
        exception(functionCode, 1)
        log(string.format("function %d is not supported", functionCode))
    end
end

onReceive(function(data)
    pending = pending .. data
    while #pending >= 8 do
        local frame = pending:sub(1, 8)
        if verifyChecksum(frame, "crc16modbus") then
            if frame:byte(1) == SLAVE then
                handle(frame)
            end
            pending = pending:sub(9)
        else
            pending = pending:sub(2) -- no frame starts here: slide on by one byte
        end
    end
end)

print("Modbus RTU slave " .. SLAVE .. " is answering until you press Stop")
idle()
