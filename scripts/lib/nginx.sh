# Shell helpers to run nginx on a loopback port for the demo and the benchmarks.
# nginx_start PREFIX_DIR ROOT_DIR PORT [EXTRA_SERVER_CONFIG]  -> starts in the background, waits for the port
# nginx_run PREFIX_DIR CONF PORT                           -> starts nginx with a ready configuration
# nginx_stop PREFIX_DIR

nginx_start() {
    local prefix=$1 root=$2 port=$3 extra=${4:-}
    mkdir -p "$prefix"
    local user_line=""
    [ "$(id -u)" -eq 0 ] && user_line="user root;"
    cat > "$prefix/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $prefix/nginx.pid;
error_log $prefix/error.log warn;
events { worker_connections 1024; }
http {
  access_log $prefix/access.log;
  client_body_temp_path $prefix/body; proxy_temp_path $prefix/proxy;
  fastcgi_temp_path $prefix/fcgi; uwsgi_temp_path $prefix/uwsgi; scgi_temp_path $prefix/scgi;
  default_type application/octet-stream;
  sendfile on; keepalive_requests 100000;
  server {
    listen 127.0.0.1:$port;
    root $root;
    $extra
  }
}
CONF
    nginx_run "$prefix" "$prefix/nginx.conf" "$port"
}

nginx_run() {
    local prefix=$1 conf=$2 port=$3
    mkdir -p "$prefix"
    /usr/sbin/nginx -p "$prefix" -c "$conf"
    for _ in $(seq 1 100); do
        curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
        sleep 0.05
    done
    echo "nginx did not start on port $port" >&2
    return 1
}

nginx_stop() {
    local prefix=$1
    [ -f "$prefix/nginx.pid" ] && kill "$(cat "$prefix/nginx.pid")" 2>/dev/null || true
}

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
