-- T-SQL's date functions on timestamp values (the layer's date and datetime columns are
-- timestamp(3)). Part names take SQL Server's abbreviations; weeks start on Sunday, as SQL
-- Server's default first day of the week.

-- The canonical part name of DATEPART, DATEADD, DATEDIFF and DATENAME; an unknown one is Msg 155.
CREATE OR REPLACE FUNCTION vosk_datepart_name(p text) RETURNS text
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    q text := lower(p);
    r text;
BEGIN
    r := CASE
        WHEN q IN ('year', 'yy', 'yyyy') THEN 'year'
        WHEN q IN ('quarter', 'qq', 'q') THEN 'quarter'
        WHEN q IN ('month', 'mm', 'm') THEN 'month'
        WHEN q IN ('dayofyear', 'dy', 'y') THEN 'dayofyear'
        WHEN q IN ('day', 'dd', 'd') THEN 'day'
        WHEN q IN ('week', 'wk', 'ww') THEN 'week'
        WHEN q IN ('weekday', 'dw', 'w') THEN 'weekday'
        WHEN q IN ('hour', 'hh') THEN 'hour'
        WHEN q IN ('minute', 'mi', 'n') THEN 'minute'
        WHEN q IN ('second', 'ss', 's') THEN 'second'
        WHEN q IN ('millisecond', 'ms') THEN 'millisecond'
    END;
    IF r IS NULL THEN
        RAISE EXCEPTION '#155 ''%'' is not a recognized datepart option.', p;
    END IF;
    RETURN r;
END $$;

CREATE OR REPLACE FUNCTION vosk_datepart(part text, d timestamp) RETURNS bigint
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    p text := vosk_datepart_name(part);
BEGIN
    IF d IS NULL THEN
        RETURN NULL;
    END IF;
    RETURN CASE p
        WHEN 'year' THEN extract(year FROM d)
        WHEN 'quarter' THEN extract(quarter FROM d)
        WHEN 'month' THEN extract(month FROM d)
        WHEN 'day' THEN extract(day FROM d)
        WHEN 'dayofyear' THEN extract(doy FROM d)
        WHEN 'weekday' THEN extract(dow FROM d) + 1
        -- weeks counted from the week of 1 January, each starting on a Sunday
        WHEN 'week' THEN (extract(doy FROM d) + extract(dow FROM date_trunc('year', d)) - 1)::bigint / 7 + 1
        WHEN 'hour' THEN extract(hour FROM d)
        WHEN 'minute' THEN extract(minute FROM d)
        WHEN 'second' THEN floor(extract(second FROM d))
        ELSE floor(extract(milliseconds FROM d))::bigint % 1000
    END;
END $$;

CREATE OR REPLACE FUNCTION vosk_dateadd(part text, n bigint, d timestamp) RETURNS timestamp
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    p text := vosk_datepart_name(part);
    r timestamp;
BEGIN
    IF n IS NULL OR d IS NULL THEN
        RETURN NULL;
    END IF;
    -- a month added to 31 January is the last day of February, as on SQL Server
    r := CASE p
        WHEN 'year' THEN d + make_interval(years => n::int)
        WHEN 'quarter' THEN d + make_interval(months => (n * 3)::int)
        WHEN 'month' THEN d + make_interval(months => n::int)
        WHEN 'week' THEN d + make_interval(days => (n * 7)::int)
        WHEN 'hour' THEN d + n * interval '1 hour'
        WHEN 'minute' THEN d + n * interval '1 minute'
        WHEN 'second' THEN d + n * interval '1 second'
        WHEN 'millisecond' THEN d + n * interval '1 millisecond'
        ELSE d + make_interval(days => n::int)
    END;
    -- SQL Server's dates end with the year 9999
    IF r < timestamp '0001-01-01' OR r >= timestamp '10000-01-01' THEN
        RAISE EXCEPTION '#517 Adding a value to a ''datetime'' column caused an overflow.';
    END IF;
    RETURN r;
EXCEPTION
    WHEN datetime_field_overflow OR numeric_value_out_of_range OR invalid_parameter_value THEN
        RAISE EXCEPTION '#517 Adding a value to a ''datetime'' column caused an overflow.';
END $$;

-- DATEDIFF counts the boundaries of the part crossed from a to b.
CREATE OR REPLACE FUNCTION vosk_datediff(part text, a timestamp, b timestamp) RETURNS bigint
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    p text := vosk_datepart_name(part);
    ma numeric;
    mb numeric;
BEGIN
    IF a IS NULL OR b IS NULL THEN
        RETURN NULL;
    END IF;
    IF p = 'year' THEN
        RETURN extract(year FROM b) - extract(year FROM a);
    ELSIF p = 'quarter' THEN
        RETURN (extract(year FROM b) * 4 + extract(quarter FROM b)) - (extract(year FROM a) * 4 + extract(quarter FROM a));
    ELSIF p = 'month' THEN
        RETURN (extract(year FROM b) * 12 + extract(month FROM b)) - (extract(year FROM a) * 12 + extract(month FROM a));
    ELSIF p IN ('day', 'dayofyear', 'weekday') THEN
        RETURN b::date - a::date;
    ELSIF p = 'week' THEN
        -- weeks start on Sunday: 1970-01-04 was one
        RETURN floor((b::date - date '1970-01-04') / 7.0) - floor((a::date - date '1970-01-04') / 7.0);
    END IF;
    ma := floor(extract(epoch FROM a) * 1000);
    mb := floor(extract(epoch FROM b) * 1000);
    RETURN CASE p
        WHEN 'hour' THEN floor(mb / 3600000) - floor(ma / 3600000)
        WHEN 'minute' THEN floor(mb / 60000) - floor(ma / 60000)
        WHEN 'second' THEN floor(mb / 1000) - floor(ma / 1000)
        ELSE mb - ma
    END;
END $$;

CREATE OR REPLACE FUNCTION vosk_datename(part text, d timestamp) RETURNS text
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    p text := vosk_datepart_name(part);
BEGIN
    IF d IS NULL THEN
        RETURN NULL;
    END IF;
    -- FM without TM: English names whatever the server's locale
    RETURN CASE p
        WHEN 'month' THEN to_char(d, 'FMMonth')
        WHEN 'weekday' THEN to_char(d, 'FMDay')
        ELSE vosk_datepart(p, d)::text
    END;
END $$;
