// The demo publisher's launcher page. It talks to the launcher through the "app" object: it reports the
// login state, answers play() with a fresh play token from the login service, shows the launcher's events
// and asks the launcher to open news links in the player's web browser.
(function() {
  'use strict';

  // Every text once, in the order English, French, German.
  var LANGUAGES = ['EN', 'FR', 'DE'];
  var TEXT = {
    newsTitle: ['News', 'Actualités', 'Neuigkeiten'],
    statusTitle: ['Launcher', 'Lanceur', 'Launcher'],
    loginTitle: ['Sign in', 'Connexion', 'Anmelden'],
    user: ['Account', 'Compte', 'Konto'],
    password: ['Password', 'Mot de passe', 'Passwort'],
    signIn: ['Sign in', 'Se connecter', 'Anmelden'],
    signOut: ['Sign out', 'Se déconnecter', 'Abmelden'],
    welcomeTitle: ['Welcome back', 'Bon retour', 'Willkommen zurück'],
    ready: ['Press PLAY below to enter Vessaria.', 'Cliquez sur JOUER ci-dessous pour entrer dans Vessaria.',
            'Klicke unten auf SPIELEN, um Vessaria zu betreten.'],
    wrongPassword: ['Wrong account name or password.', 'Nom de compte ou mot de passe erroné.',
                    'Falscher Kontoname oder falsches Passwort.'],
    serviceDown: ['The login service cannot be reached. Please try again later.',
                  'Le service de connexion est injoignable. Veuillez réessayer plus tard.',
                  'Der Anmeldedienst ist nicht erreichbar. Bitte versuche es später erneut.'],
    sessionEnded: ['Your session has ended. Please sign in again.', 'Votre session a expiré. Veuillez vous reconnecter.',
                   'Deine Sitzung ist abgelaufen. Bitte melde dich erneut an.'],
    launcherstart_download: ['Downloading the game', 'Téléchargement du jeu', 'Das Spiel wird heruntergeladen'],
    launcherstart_inheritdownload: ['Resuming the game download', 'Reprise du téléchargement du jeu',
                                    'Der Download wird fortgesetzt'],
    launcherstart_installed: ['The game is installed and up to date', 'Le jeu est installé et à jour',
                              'Das Spiel ist installiert und aktuell'],
    error: ['Error', 'Erreur', 'Fehler']
  };
  // Date, path under the news site (each language has its own folder but English) and title.
  var NEWS = [
    ['2026-12-10', 'winter-festival', ['Winter festival in Port Aldric', "Fête d'hiver à Port Aldric", 'Winterfest in Port Aldric']],
    ['2026-12-02', 'ember-reaches', ['Patch notes: the Ember Reaches', 'Notes de mise à jour : les Confins de Braise',
                                     'Patchnotes: Die Glutmarken']],
    ['2026-11-21', 'guild-tournaments', ['Guild tournaments open', 'Ouverture des tournois de guilde', 'Gildenturniere eröffnet']]
  ];
  var DATE_FORMATS = {EN: 'Y-M-D', FR: 'D/M/Y', DE: 'D.M.Y'};

  function localDate(isoDate) {
    var parts = isoDate.split('-');
    return DATE_FORMATS[lang].replace(/[YMD]/g, function(field) { return parts['YMD'.indexOf(field)]; });
  }

  var lang = (new URLSearchParams(location.search).get('lang') || 'EN').toUpperCase();
  if (LANGUAGES.indexOf(lang) < 0) lang = 'EN';
  var column = LANGUAGES.indexOf(lang);
  var T = {};
  Object.keys(TEXT).forEach(function(key) { T[key] = TEXT[key][column]; });
  var API = 'api/';

  function hasLauncher() { return typeof app === 'object' && app !== null && typeof app.sendMessage === 'function'; }
  function tell(name, args) { if (hasLauncher()) app.sendMessage(name, args); }
  function $(id) { return document.getElementById(id); }

  function request(path, body) {
    return fetch(API + path, {
      method: 'POST', credentials: 'same-origin',
      headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body || {})
    }).then(function(response) {
      return response.json().catch(function() { return {}; }).then(function(data) {
        data.status = response.status;
        return data;
      });
    });
  }

  function addStatus(text, isError) {
    var item = document.createElement('li');
    item.textContent = new Date().toLocaleTimeString(lang.toLowerCase()) + '  ' + text;
    if (isError) item.className = 'error';
    $('status').insertBefore(item, $('status').firstChild);
  }

  function showLoggedIn(user) {
    $('login').hidden = !!user;
    $('welcome').hidden = !user;
    $('player').textContent = user || '';
    $('loginError').textContent = '';
    tell('loginStatus', [user ? 1 : 0]);
  }

  function fail(text) {
    $('loginError').textContent = text;
    tell('error_msg', [text]);
  }

  // Called by the launcher when the player presses PLAY.
  window.play = function() {
    request('play').then(function(data) {
      if (data.status === 200 && data.token) {
        tell('playToken', [data.token]);
      } else {
        showLoggedIn(null);
        fail(T.sessionEnded);
      }
    }, function() { fail(T.serviceDown); });
  };

  // Called by the launcher for each of its events.
  window.launcher_log = function(event, value) {
    if (/^error_\d+$/.test(event)) {
      var text = String(value).replace(/_[0-9A-F]{32}$/, '');
      addStatus(T.error + ' ' + event.slice(6) + ': ' + text, true);
    } else {
      addStatus(TEXT.hasOwnProperty(event) && /^launcherstart_/.test(event) ? T[event] : event, false);
    }
  };

  function translate() {
    document.documentElement.lang = lang.toLowerCase();
    Array.prototype.forEach.call(document.querySelectorAll('[data-text]'), function(node) {
      node.textContent = T[node.getAttribute('data-text')];
    });
    NEWS.forEach(function(entry) {
      var item = document.createElement('li');
      var date = document.createElement('span');
      date.className = 'date';
      date.textContent = localDate(entry[0]);
      var link = document.createElement('a');
      link.href = 'https://www.vessaria-online.com/' + (lang === 'EN' ? '' : lang.toLowerCase() + '/') + 'news/' + entry[1];
      link.textContent = entry[2][column];
      link.addEventListener('click', function(event) {
        if (!hasLauncher()) return;
        event.preventDefault();
        tell('launcher_click', [link.href]);
      });
      item.appendChild(date);
      item.appendChild(link);
      $('news').appendChild(item);
    });
  }

  function start() {
    translate();
    $('login').addEventListener('submit', function(event) {
      event.preventDefault();
      $('signin').disabled = true;
      request('login', {user: $('user').value, password: $('password').value}).then(function(data) {
        $('signin').disabled = false;
        $('password').value = '';
        if (data.status === 200 && data.user) showLoggedIn(data.user);
        else fail(T.wrongPassword);
      }, function() {
        $('signin').disabled = false;
        fail(T.serviceDown);
      });
    });
    $('signout').addEventListener('click', function() {
      request('logout').then(function() { showLoggedIn(null); }, function() { showLoggedIn(null); });
    });
    request('session').then(function(data) { showLoggedIn(data.status === 200 ? data.user : null); },
                            function() { showLoggedIn(null); });
  }

  start();
})();
